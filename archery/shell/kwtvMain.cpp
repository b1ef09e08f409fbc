/*
 * Runs the program from heap start to log close.
 */
#include "kwtvMain.h"

#include "common/com_Heap.h"
#include "common/com_LogStream.h"
#include "kwtvApp.h"
#include "kwtvDirectories.h"
#include "midp/mid_RecordStore.h"

int kwtv_main(int argc, char** argv, kwtvGameModule& module) {
  kwtv_setApplicationDirectory(argc > 0 ? argv[0] : nullptr);
  com_Heap::init();
  {
    // The inner block destroys the application before the framework shuts down, because the
    // services it owns still free their buffers into the heap.
    kwtvApp app(argc, argv);
    app.Init(module);
    app.run();
  }
  kwtv_shutdownFramework();
  return 0;
}

void kwtv_shutdownFramework() {
  mid_RecordStore::releaseOpenStores();
  com_LogStream& log = com_LogStream::get(com_LogStream::Information);
  if (log.hasErrors())
    log.write("Log has error messages\n");
  else
    log.write("Log does not have error messages\n");
  com_Heap::finalize();
  log.close();
}
