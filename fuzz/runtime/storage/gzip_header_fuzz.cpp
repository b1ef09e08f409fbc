// gzip member headers at the start of a compressed stream.
#include <cstddef>
#include <cstdint>

#include "runtime/storage/gzip_header.h"

using namespace k7r;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const uint32_t length = gzipHeaderLength(data, static_cast<uint32_t>(size));
  if (length > size || (length != 0 && length < 10)) __builtin_trap();
  return 0;
}
