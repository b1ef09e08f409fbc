// A game image file as the host opens it: from the file layer, through the
// compression detection (stored, zlib, gzip, LZMA) and the chunked reads
// of the image reader, as the run loop does before it runs a game. Any
// file gives an image or a refusal reported through the runtime's report
// function, never a crash, hang or leak.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "runtime/host/host_services.h"
#include "runtime/host/loader.h"
#include "runtime/kernel/game_image.h"
#include "runtime/kernel/service_table.h"
#include "runtime/kernel/subsystems.h"

using namespace k7r;

namespace {

// Reports are not asked about on the console: no callback answers them,
// and the running Debug subsystem prints them without a prompt.
int noDebugCallback(const char*) { return -1; }

std::string imagePath() {
  const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  return std::string(base) + "/k7rfuzz-image-" + std::to_string(getpid()) + ".k7r";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool installed = [] {
    HostServices table = quendaryServices();
    table.dispatchDebugEvent = noDebugCallback;
    table.platformPrintDebug = [](const char*) {};
    return startHostServices(table, stderr) == 0;
  }();
  if (!installed || size > (1u << 20)) return 0;
  static const std::string path = imagePath();
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return 0;
  if (size > 0) std::fwrite(data, 1, size, out);
  std::fclose(out);
  // A fresh loader and runtime for each file, as the run loop has for
  // each image.
  prepareLoader();
  if (initSubsystems(kSubsystemFile | kSubsystemConfig | kSubsystemCompression | kSubsystemDebug) == 0) {
    createThreadState();
    if (GameImage* image = openGameImage(path.c_str())) unloadGameImage(image);
    destroyThreadState();
  }
  terminateSubsystems(kAllSubsystems);
  shutDownLoader();
  return 0;
}
