// A folder of files carried in one fuzz input, for targets whose readers
// resolve names (scene files referring to other files, fonts and images
// beside them). The input is a run of records: a name length byte, the
// name, a 32-bit little-endian length and that many bytes (cut at the
// input's end). Names keep [a-z0-9._-]; any other name, an empty one or one
// longer than 32 bytes, is replaced by "f<record number>". The records are
// written as files into a folder of this process, emptied first.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace qvfuzz {

struct BundleFile {
  std::string name;
  std::string path;
};

// The process's own folder under /dev/shm (memory-backed) or the temporary
// folder, made once.
inline const std::string& bundleFolder() {
  static const std::string folder = [] {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string path = std::string(base) + "/qvfuzz-bundle-" + std::to_string(getpid());
    mkdir(path.c_str(), 0700);
    return path;
  }();
  return folder;
}

inline bool isBundleNameChar(uint8_t c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

// Empties the folder and writes the input's records into it, in order.
inline std::vector<BundleFile> writeBundle(const uint8_t* data, size_t size) {
  const std::string& folder = bundleFolder();
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
    std::filesystem::remove(entry.path(), ignored);
  std::vector<BundleFile> files;
  size_t at = 0;
  while (at < size && files.size() < 16) {
    const size_t nameLength = data[at++];
    std::string name;
    bool usable = nameLength > 0 && nameLength <= 32 && at + nameLength <= size;
    for (size_t i = 0; usable && i < nameLength; ++i) usable = isBundleNameChar(data[at + i]);
    if (usable && nameLength > 0) name.assign(reinterpret_cast<const char*>(data + at), nameLength);
    if (!usable || name == "." || name == "..") name = "f" + std::to_string(files.size());
    at = at + nameLength <= size ? at + nameLength : size;
    uint32_t length = 0;
    for (int i = 0; i < 4 && at < size; ++i) length |= uint32_t(data[at++]) << (8 * i);
    const size_t take = length < size - at ? length : size - at;
    BundleFile file{name, folder + "/" + name};
    if (FILE* out = std::fopen(file.path.c_str(), "wb")) {
      if (take > 0) std::fwrite(data + at, 1, take, out);
      std::fclose(out);
      files.push_back(file);
    }
    at += take;
  }
  return files;
}

}  // namespace qvfuzz
