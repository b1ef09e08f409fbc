/*
 * Opens a platform file through the C library and wraps it in a counted stream, which owns the
 * FILE from then on and closes it when destroyed.
 */
#include "io/kwtvDirectorySource.h"

#include <cstdio>

#include "common/com_Cast.h"
#include "io/io_FileStream.h"

namespace {

// A C file stream; closed on destruction.
class kwtvFileStream : public io_FileStream {
 public:
  explicit kwtvFileStream(std::FILE* file) : m_file(file) {}
  ~kwtvFileStream() override { std::fclose(m_file); }

  int32_t read(void* buffer, int32_t count) override {
    if (buffer == nullptr || count <= 0) return 0;
    return static_cast<int32_t>(std::fread(buffer, 1, static_cast<std::size_t>(count), m_file));
  }

  int32_t length() override {
    // The size is found by going to the end, so the old position is put back for a caller in the
    // middle of reading.
    const long at = std::ftell(m_file);
    std::fseek(m_file, 0, SEEK_END);
    const long end = std::ftell(m_file);
    std::fseek(m_file, at, SEEK_SET);
    return static_cast<int32_t>(end);
  }

  // Reports success whatever the C library says, as the callers expect of
  // the platform's files.
  bool seek(int32_t position, int32_t fromCurrent) override {
    std::fseek(m_file, position, fromCurrent != 0 ? SEEK_CUR : SEEK_SET);
    return true;
  }

  int32_t tell() override { return static_cast<int32_t>(std::ftell(m_file)); }

 private:
  std::FILE* m_file;
};

}  // namespace

void kwtvDirectorySource::open(io_FileStream** out, const char16_t* path) {
  com_clear(out);
  if (path == nullptr) return;
  char narrow[MaxPathLength + 1];
  int n = 0;
  for (; path[n] != 0; ++n) {
    // Reached only with a further character in hand: 511 characters still fit, and the last array
    // place stays free for the 0.
    if (n == MaxPathLength) return;
    narrow[n] = static_cast<char>(path[n] & 0xFF);
  }
  narrow[n] = 0;
  std::FILE* file = std::fopen(narrow, "rb");
  if (file == nullptr) return;
  kwtvFileStream* stream = new kwtvFileStream(file);
  if (stream == nullptr) {
    // No stream exists to close the file, so it is closed here.
    std::fclose(file);
    return;
  }
  com_store(out, stream);
}
