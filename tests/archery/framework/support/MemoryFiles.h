// Files held in memory for the archery file-system tests and fuzz targets:
// a stream over a byte string that counts its reads, and a source that
// serves such streams by absolute path.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "common/com_Cast.h"
#include "common/com_Ref.h"
#include "io/io_FileSource.h"
#include "io/io_FileStream.h"
#include "io/io_FileSystem.h"
#include "io/io_Path.h"

namespace archery_test {

class MemoryStream : public io_FileStream {
 public:
  MemoryStream(std::shared_ptr<const std::string> bytes, int* reads) : m_bytes(std::move(bytes)), m_reads(reads) {}

  int32_t read(void* buffer, int32_t count) override {
    if (m_reads != nullptr) ++*m_reads;
    if (count <= 0) return 0;
    const int32_t n = std::min<int32_t>(count, length() - m_position);
    if (n <= 0) return 0;
    std::memcpy(buffer, m_bytes->data() + m_position, static_cast<std::size_t>(n));
    m_position += n;
    return n;
  }
  int32_t length() override { return static_cast<int32_t>(m_bytes->size()); }
  bool seek(int32_t position, int32_t fromCurrent) override {
    const int64_t target = static_cast<int64_t>(fromCurrent != 0 ? m_position : 0) + position;
    if (target < 0 || target > length()) return false;
    m_position = static_cast<int32_t>(target);
    return true;
  }
  int32_t tell() override { return m_position; }

 private:
  std::shared_ptr<const std::string> m_bytes;
  int* m_reads;
  int32_t m_position = 0;
};

inline std::string narrowPath(const io_Path& path) {
  std::string out;
  for (int32_t i = 0; i < path.length(); ++i) out.push_back(static_cast<char>(path.at(i)));
  return out;
}

class MemorySource : public io_FileSource {
 public:
  void put(const std::string& path, const std::string& bytes) {
    m_files[path] = std::make_shared<const std::string>(bytes);
  }
  void open(io_FileStream** out, io_Path& path) override {
    com_clear(out);
    auto it = m_files.find(narrowPath(path));
    if (it != m_files.end()) {
      com_Ref<io_FileStream> stream(new MemoryStream(it->second, &reads));
      com_store(out, stream.get());
    } else if (parent() != nullptr) {
      parent()->open(out, path);
    }
  }
  bool exists(io_Path& path) override { return m_files.count(narrowPath(path)) != 0; }

  // Reads of every stream this source handed out.
  int reads = 0;

 private:
  std::map<std::string, std::shared_ptr<const std::string>> m_files;
};

// Makes the one file system with "/data" as its data folder over a new
// memory source, which it returns; io_FileSystem::destroy undoes it.
inline com_Ref<MemorySource> mountDataFolder() {
  io_FileSystem::create();
  io_Path base;
  base.append("/data");
  io_FileSystem::get()->setBaseDirectory(base);
  com_Ref<MemorySource> source(new MemorySource());
  io_FileSystem::get()->mount(source.get());
  return source;
}

}  // namespace archery_test
