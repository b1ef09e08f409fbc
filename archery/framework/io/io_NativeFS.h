#pragma once

#include "io/io_FileSource.h"

// The platform's own files, opened for reading through the TV layer's
// directory source.
class io_NativeFS : public io_FileSource {
 public:
  void open(io_FileStream** out, io_Path& path) override;
  // The platform is not asked: every path counts as present.
  bool exists(io_Path& path) override;
};
