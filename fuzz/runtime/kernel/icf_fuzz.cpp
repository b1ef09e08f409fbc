// ICF text from the data folder, a game image or a queued image's extra
// text: read it into a fresh store, then read a few keys back.
#include <cstddef>
#include <cstdint>

#include "runtime/kernel/config.h"
#include "runtime/kernel/state_blocks.h"
#include "runtime/kernel/subsystems.h"

using namespace k7r;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setSubsystemOperations(kSubsystemConfig, {initConfig, terminateConfig});
  if (initSubsystems(kSubsystemConfig) != 0) return 0;
  const IcfDevice device{"KWTV_OB40", "LINUX_EMBED", 40};
  readIcfText(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size), device, "fuzz");
  // A second source over the first store exercises replacement and the
  // arithmetic references to settings of the first.
  readIcfText(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size / 2), device, "fuzz");
  char buffer[256];
  readSectionConfig("k7r", "MemSize", buffer);
  getConfigInt("Key", 0);
  getConfigBool("SysErrorDontStop", 0);
  terminateSubsystems(kAllSubsystems);
  resetStateBlocks();
  return 0;
}
