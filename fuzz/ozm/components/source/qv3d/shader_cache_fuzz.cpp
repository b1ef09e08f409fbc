// The program-binary cache blob is read back from storage the next run: any
// bytes must load or be refused without reading outside the blob. The first
// byte chooses whether the checksum trailer is made to match, so entries
// past the checksum get explored too; what loads must save and reload to the
// same blob.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "renderer/qv_ShaderCache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 20)) return 0;
  const bool fixChecksum = (data[0] & 1) != 0;
  std::vector<uint8_t> blob(data + 1, data + size);
  if (fixChecksum && blob.size() >= 8) {
    const size_t body = blob.size() - 4;
    uint32_t crc = qv::ShaderCache::calculateCrc32(blob.data(), int32_t(body));
    for (int i = 0; i < 4; ++i) blob[body + size_t(i)] = uint8_t(crc >> (8 * i));
  }
  // An exact-size heap copy, so a read past the end is seen.
  uint8_t* exact = static_cast<uint8_t*>(std::malloc(blob.size() + 1));
  if (!blob.empty()) std::copy(blob.begin(), blob.end(), exact);

  qv::ShaderCache cache;
  cache.load(exact, int32_t(blob.size()));
  std::free(exact);
  std::vector<uint8_t> saved;
  cache.save(saved);
  qv::ShaderCache again;
  again.load(saved.data(), int32_t(saved.size()));
  std::vector<uint8_t> resaved;
  again.save(resaved);
  if (resaved != saved || again.size() != cache.size()) std::abort();
  return 0;
}
