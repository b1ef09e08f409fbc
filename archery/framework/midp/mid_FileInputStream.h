#pragma once

#include "midp/mid_ByteArrayInputStream.h"

class mid_String;

// A file of the virtual file system, read whole at open and then served
// from memory like a byte-array stream.
class mid_FileInputStream : public mid_ByteArrayInputStream {
 public:
  mid_FileInputStream() = default;
  ~mid_FileInputStream() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  // Relative paths resolve against the data directory. False, with the
  // failure on the error log, when the file does not open or its bytes
  // cannot be held.
  bool open(const char16_t* path, int32_t length);
  bool open(const mid_String* path);
};
