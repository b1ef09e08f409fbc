// Compressed streams of every format. The first byte picks the requested
// format and the size of the reads; the rest is the stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "runtime/storage/compressed_streams.h"

using namespace k7r;

namespace {

struct Input {
  const uint8_t* data;
  size_t size;
  size_t position;
};

int32_t readInput(StreamReadRequest* request, void* userData) {
  auto* input = static_cast<Input*>(userData);
  size_t count = input->size - input->position;
  if (count > request->count) count = request->count;
  for (size_t i = 0; i < count; ++i) static_cast<uint8_t*>(request->destination)[i] = input->data[input->position + i];
  input->position += count;
  return static_cast<int32_t>(count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = initCompression() == 0;
  (void)started;
  if (size < 1 || size > 65536) return 0;
  const int32_t format = data[0] % 5;
  const uint32_t piece = 1u + (data[0] >> 3) * 97u;
  Input input{data + 1, size - 1, 0};

  const int32_t handle = openDecompressionStream(format, readInput, &input);
  if (handle != 0) {
    std::vector<uint8_t> out(piece);
    // Output is bounded so a small input that expands hugely stays quick.
    for (uint32_t total = 0; total < (1u << 20);) {
      uint32_t length = piece;
      if (readDecompressionStream(handle, out.data(), &length) != 0 || length == 0) break;
      if (length > piece) __builtin_trap();
      total += length;
    }
    closeDecompressionStream(handle);
  }

  if (size > 1 && size < 4096) {
    void* output = nullptr;
    uint32_t length = 0;
    if (decompressBuffer(data + 1, static_cast<uint32_t>(size - 1), &output, &length, format) == 0) std::free(output);
  }
  return 0;
}
