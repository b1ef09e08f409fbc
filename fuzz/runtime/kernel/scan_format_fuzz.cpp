// The scan engine against formats it was never written for: the format and
// the input both come from the fuzzer. Every argument is a pointer to a
// buffer larger than anything the input could fill (four bytes per input
// character for the wide forms), and the allocating forms go to a tracking
// allocator that frees them afterwards.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "runtime/kernel/format_scan.h"

using namespace k7r;

namespace {

std::unordered_set<void*> g_blocks;

void* allocate(uint32_t bytes) {
  void* block = std::malloc(bytes == 0 ? 1 : bytes);
  g_blocks.insert(block);
  return block;
}

void* reallocate(void* block, uint32_t bytes) {
  g_blocks.erase(block);
  void* grown = std::realloc(block, bytes == 0 ? 1 : bytes);
  g_blocks.insert(grown);
  return grown;
}

const ScanAllocator kTracking{allocate, reallocate};

constexpr int kArguments = 24;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The format is the text up to the first NUL, the input the rest.
  std::string all(reinterpret_cast<const char*>(data), size);
  size_t split = all.find('\0');
  if (split == std::string::npos) split = all.size();
  std::string format = all.substr(0, split);
  std::string input = split < all.size() ? all.substr(split + 1) : std::string();
  // Arguments are taken in order, one per conversion at most: cap the
  // conversions at the arguments passed.
  size_t percents = 0;
  for (char c : format) percents += c == '%';
  if (percents > kArguments) return 0;

  const size_t room = 64 + 4 * (input.size() + 1);
  std::vector<std::vector<long double>> buffers(kArguments, std::vector<long double>(room / sizeof(long double) + 1));
  void* a[kArguments];
  for (int i = 0; i < kArguments; ++i) a[i] = buffers[size_t(i)].data();

  setScanAllocator(&kTracking);
  int items =
      scanString(input.c_str(), format.c_str(), a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10],
                 a[11], a[12], a[13], a[14], a[15], a[16], a[17], a[18], a[19], a[20], a[21], a[22], a[23]);
  setScanAllocator(nullptr);
  if (items < 0 || items > kArguments) std::abort();
  for (void* block : g_blocks) std::free(block);
  g_blocks.clear();
  return 0;
}
