/*
 * Opens platform files by the path's 0-terminated text and turns to the parent source only when
 * that gives no stream.
 */
#include "io/io_NativeFS.h"

#include "common/com_Cast.h"
#include "io/io_FileStream.h"
#include "io/io_Path.h"
#include "io/kwtvDirectorySource.h"

void io_NativeFS::open(io_FileStream** out, io_Path& path) {
  com_clear(out);
  if (const char16_t* text = path.terminated()) kwtvDirectorySource::open(out, text);
  if (*out == nullptr && parent() != nullptr) parent()->open(out, path);
}

bool io_NativeFS::exists(io_Path& /*path*/) { return true; }
