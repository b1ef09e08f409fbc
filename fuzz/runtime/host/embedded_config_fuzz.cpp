// A game image's leading bytes, stored or compressed, as the loader reads
// them for an embedded configuration.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "runtime/host/host_services.h"
#include "runtime/host/loader.h"
#include "runtime/kernel/state_blocks.h"
#include "runtime/kernel/subsystems.h"

using namespace k7r;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool installed = startHostServices(quendaryServices(), stderr) == 0;
  if (!installed) return 0;
  if (initSubsystems(kSubsystemConfig | kSubsystemCompression) != 0) return 0;
  readEmbeddedConfigBytes(data, static_cast<uint32_t>(size));
  terminateSubsystems(kAllSubsystems);
  resetStateBlocks();
  return 0;
}
