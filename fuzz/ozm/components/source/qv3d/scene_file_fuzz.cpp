// The scene-file reader takes files from the game's data: any bytes must
// load or be refused with the engine's own exception, never crash, hang or
// leak. Whatever loads from the bytes given whole must load the same from
// the bytes fed in small chunks.
#include <cstdint>
#include <cstdlib>

#include "ozm_Error.h"
#include "qv_Serializer.h"

namespace {

// The number of roots, or -1 when the reader refused the bytes.
int32_t load(const uint8_t* data, int32_t size, int32_t chunk) {
  auto reader = qv::makeObject<qv::SerializerImpl>();
  try {
    reader->start(size, nullptr, "fuzz.qv");
    if (chunk == 0) {
      reader->receiveFull(data, size);
    } else {
      for (int32_t at = 0; at < size; at += chunk) {
        int32_t n = size - at < chunk ? size - at : chunk;
        if (reader->receive(data + at, n) != qv::SerializerImpl::NEED_MORE) break;
      }
    }
    int32_t roots = reader->finish();
    for (int32_t i = 0; i < roots; ++i)
      if (!reader->getRoot(i)) std::abort();
    return roots;
  } catch (const ozm::Exception&) {
    return -1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 1 << 20) return 0;
  const int32_t whole = load(data, int32_t(size), 0);
  // The chunk size comes from the data, so the fuzzer explores the cuts.
  const int32_t chunk = 1 + data[size - 1] % 13;
  if (load(data, int32_t(size), chunk) != whole) std::abort();
  return 0;
}
