// The media probe's reader over an open runtime file.
#pragma once

#include "runtime/media/media_probe.h"
#include "runtime/storage/file_api.h"

namespace k7r {

class RuntimeFileReader : public MediaReader {
 public:
  explicit RuntimeFileReader(FileHandle file) : file_(file) {}
  // A failed read is reported as 0 bytes, the same as the end of the data.
  int32_t read(void* buffer, int32_t size) override {
    if (size <= 0) return 0;
    const int32_t got = readFileData(buffer, 1, static_cast<uint32_t>(size), file_);
    return got < 0 ? 0 : got;
  }
  bool seek(int64_t position) override {
    // seekFile takes a 32-bit position, so larger ones are refused before the cast could change
    // them.
    if (position < 0 || position > 0x7FFFFFFF) return false;
    return seekFile(file_, static_cast<int32_t>(position), 0) == 0;
  }
  int64_t tell() override { return tellFile(file_); }
  // Measures by seeking to the end, then returns to the earlier position so that a walk in
  // progress is not disturbed.
  int64_t size() override {
    const int32_t here = tellFile(file_);
    if (seekFile(file_, 0, 2) != 0) return 0;
    const int32_t end = tellFile(file_);
    seekFile(file_, here, 0);
    return end < 0 ? 0 : end;
  }

 private:
  FileHandle file_;
};

}  // namespace k7r
