// A game image from the data folder or a queued path: read and link it
// against the function table, on an old and a newer device architecture,
// with thunks on and off (the first input byte chooses), then unload it.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/kernel/api_table.h"
#include "runtime/kernel/game_image.h"
#include "runtime/kernel/game_memory.h"
#include "runtime/kernel/service_table.h"
#include "runtime/kernel/stack_switch.h"
#include "runtime/kernel/subsystems.h"

using namespace k7r;

namespace {

bool thunksOff = false;

struct Source {
  const uint8_t* bytes;
  size_t remaining;
};

int32_t readSource(void* buffer, int32_t size, void* context) {
  auto* source = static_cast<Source*>(context);
  const size_t count = static_cast<size_t>(size) < source->remaining ? static_cast<size_t>(size) : source->remaining;
  std::memcpy(buffer, source->bytes, count);
  source->bytes += count;
  source->remaining -= count;
  return static_cast<int32_t>(count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // Images claiming more than 8 MiB of memory are left out: placing and
  // zeroing tens of megabytes under the address sanitizer takes longer than
  // the fuzzer's time-out, and the size checks do not depend on the size.
  if (size >= 1 + 32) {
    uint32_t memorySize;
    std::memcpy(&memorySize, data + 1 + 28, 4);
    if (memorySize > (8u << 20)) return 0;
  }
  static const bool installed = [] {
    HostServices services = defaultHostServices();
    services.dispatchDebugEvent = [](const char*) { return 0; };  // reports are answered, not printed
    services.readConfigBool = [](const char* key, bool defaultValue) {
      return std::strcmp(key, "DisableThunks") == 0 ? thunksOff : defaultValue;
    };
    return installHostServices(services) == nullptr;
  }();
  if (!installed) return 0;
  if (initLoaderHeap() != 0) return 0;
  const uint8_t mode = data[0];
  thunksOff = (mode & 1) != 0;
  getDeviceState()->architectureOverride = (mode & 2) != 0 ? 0 : 12;
  getDeviceState()->floatingPointOverride = 1;
  configureStackSwitch();
  ApiTable& table = loaderApiTable();
  if (table.functions == nullptr) buildApiTable(&table);
  Source source{data + 1, size - 1};
  if (GameImage* image = readGameImage("raw://fuzz.k7r", readSource, &source)) {
    // The entry must lie inside the image's code.
    volatile uint8_t first = *static_cast<const uint8_t*>(getImageEntry(image));
    (void)first;
    unloadGameImage(image);
  }
  return 0;
}
