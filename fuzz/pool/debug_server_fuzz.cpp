// Bytes as the debug listener receives them: cut into receives of up to
// 1024 bytes by the input's own first bytes, stored into a small ring that
// a reader drains now and then, and shown as printable text in buffers of
// every size. The ring must keep the bytes in order and never exceed its
// capacity; the text must stay within its buffer and end with a zero.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pool_DebugServer.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The full-ring lines would flood the run.
  if (!std::freopen("/dev/null", "w", stdout)) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace simpletcpserver;
  if (size < 2) return 0;
  const size_t capacity = 1 + data[0] % 64;
  const size_t drainEvery = data[1] % 4;
  data += 2;
  size -= 2;
  std::vector<uint8_t> storage(capacity);
  RingBuffer ring(storage.data(), storage.size());
  TCPServer server(&ring);
  std::vector<uint8_t> expected;
  size_t expectedStart = 0;
  size_t at = 0;
  for (size_t piece = 0; at < size; ++piece) {
    const size_t length = std::min<size_t>(std::min<size_t>(TCPServer::kPieceBytes, 1 + data[at] * 5), size - at);
    const size_t before = ring.writeIndex.load();
    server.store(data + at, length);
    const size_t stored = (ring.writeIndex.load() + capacity - before) % capacity;
    expected.insert(expected.end(), data + at, data + at + stored);
    at += length;
    if (drainEvery != 0 && piece % drainEvery == 0) {
      uint8_t out[64];
      const size_t taken = ring.read(out, sizeof out);
      if (taken > expected.size() - expectedStart) std::abort();
      if (taken > 0 && std::memcmp(out, expected.data() + expectedStart, taken) != 0) std::abort();
      expectedStart += taken;
    }
    const size_t held = expected.size() - expectedStart;
    if (held > capacity - 1) std::abort();
  }
  for (size_t outSize = 0; outSize < 40; outSize += 7) {
    std::vector<char> text(outSize + 1, '#');
    const size_t written = str_repr(text.data(), outSize, data, data + size);
    if (outSize > 0 && (written >= outSize || text[written] != '\0' || std::strlen(text.data()) != written))
      std::abort();
    if (text[outSize] != '#') std::abort();
  }
  return 0;
}
