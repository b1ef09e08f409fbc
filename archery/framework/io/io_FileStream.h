#pragma once

#include <cstdint>

#include "common/com_Referenced.h"

// An open file as a file source delivers it. Closing is the destructor's.
class io_FileStream : public com_Referenced {
 public:
  // Bytes read, 0 at the end or on failure.
  virtual int32_t read(void* buffer, int32_t count) = 0;
  virtual int32_t length() = 0;
  // fromCurrent 0: from the start, 1: from the current position.
  virtual bool seek(int32_t position, int32_t fromCurrent) = 0;
  virtual int32_t tell() = 0;
};
