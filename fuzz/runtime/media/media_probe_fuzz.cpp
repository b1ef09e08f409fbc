// The sniffer and the probe over the input's bytes, each given a buffer of
// exactly the input's size so that a read past it is caught. Checks that
// the answers stay within their tables and that the probe's "found" holds
// what it promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/media/media_probe.h"

using namespace k7r;

namespace {

bool knownKind(int32_t kind) { return kind >= 0 && kind <= 11; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  const uint8_t* exact = bytes.empty() ? nullptr : bytes.data();
  const int32_t format = detectAudioFormat(exact, static_cast<uint32_t>(size));
  if (format < kAudioUnknown || format > kAudioAmr || format == kAudioAacPlus) std::abort();
  if (size < kAudioSniffBytes && format != kAudioUnknown) std::abort();

  MemoryMediaReader reader(exact, static_cast<int64_t>(size));
  MediaKinds kinds{-1, -1, -1};
  const bool found = probeMediaFile(reader, kinds);
  if (!knownKind(kinds.brand) || !knownKind(kinds.video) || !knownKind(kinds.audio)) std::abort();
  if (found && (kinds.brand == 0 || kinds.video == 0)) std::abort();
  if (size < 12 && found) std::abort();
  return 0;
}
