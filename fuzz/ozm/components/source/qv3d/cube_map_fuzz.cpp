// Cube-map descriptions from outside: any description loads a cube,
// or is refused with the engine's own exception, never crashes, hangs or
// leaks. The description is the fuzz input; the face files are served from
// memory: a name beginning with "x" is missing, a name of odd length is a
// 4 x 4 PKM image and any other name an 8 x 8 one, so faces of two sizes
// and missing faces are both reachable.
#include <cstdint>
#include <cstring>
#include <vector>

#include "ozm_Error.h"
#include "qv_ImageCube.h"
#include "qv_Storage.h"

namespace {

class MemoryProvider : public qv::IDataProvider {
 public:
  MemoryProvider(const uint8_t* data, size_t size) : m_data(data, data + size) {}
  int32_t read(void* buffer, int32_t length) override {
    size_t n = m_data.size() - m_at < size_t(length) ? m_data.size() - m_at : size_t(length);
    if (n > 0) std::memcpy(buffer, m_data.data() + m_at, n);
    m_at += n;
    return int32_t(n);
  }
  int64_t size() override { return int64_t(m_data.size()); }

 private:
  std::vector<uint8_t> m_data;
  size_t m_at = 0;
};

std::vector<uint8_t> pkmOfSide(uint8_t side) {
  std::vector<uint8_t> file = {'P', 'K', 'M', ' ', '1', '0', 0, 0, 0, side, 0, side, 0, side, 0, side};
  file.resize(file.size() + size_t(side) * side / 2, 0x55);
  return file;
}

class FuzzStorage : public qv::StorageImpl {
 public:
  FuzzStorage(const uint8_t* data, size_t size) : m_description(data), m_size(size) {}
  boost::intrusive_ptr<qv::IDataProvider> openDataSource(const char* path) override {
    if (std::strcmp(path, "sky/cube.txt") == 0) return qv::makeObject<MemoryProvider>(m_description, m_size);
    const char* name = std::strrchr(path, '/');
    name = name != nullptr ? name + 1 : path;
    if (name[0] == 'x') return qv::StorageImpl::openDataSource("/nonexistent/x.pkm");
    std::vector<uint8_t> face = pkmOfSide(std::strlen(path) % 2 == 1 ? 4 : 8);
    return qv::makeObject<MemoryProvider>(face.data(), face.size());
  }

 private:
  const uint8_t* m_description;
  size_t m_size;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  boost::intrusive_ptr<FuzzStorage> storage = qv::makeObject<FuzzStorage>(data, size);
  try {
    boost::intrusive_ptr<qv::ImageCubeImpl> cube = storage->getImageCube("sky/cube.txt", size % 2 == 0);
    for (int32_t i = 0; i < 6; ++i)
      if (!cube->getFace(i)) __builtin_trap();
  } catch (const ozm::Exception&) {
  }
  return 0;
}
