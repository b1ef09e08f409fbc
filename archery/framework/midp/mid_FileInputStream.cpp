/*
 * Loads a whole file into a byte array and hands it to the inherited byte-array stream, which then
 * serves the reads. open must succeed before there is file data to read. It resolves the path,
 * opens the file, reads until full or stopped, and installs the array last, so a failed open
 * leaves the stream's current array untouched.
 */
#include "midp/mid_FileInputStream.h"

#include "common/com_ByteArray.h"
#include "common/com_ClassInfo.h"
#include "common/com_LogStream.h"
#include "common/com_Ref.h"
#include "io/io_FileStream.h"
#include "io/io_FileSystem.h"
#include "io/io_Path.h"
#include "midp/mid_String.h"

mid_FileInputStream::~mid_FileInputStream() = default;

com_ClassInfo* mid_FileInputStream::getClassInfo() {
  return com_ClassInfo::define<mid_FileInputStream, mid_ByteArrayInputStream>("mid_FileInputStream");
}

com_ClassInfo* mid_FileInputStream::getClass() const { return getClassInfo(); }

namespace {

// A null path is allowed only with a length of 0 or less, since the loop then never reads it.
// Units from 0x80 up are logged as '?'.
void logFailure(const char16_t* path, int32_t length) {
  com_LogStream& log = com_LogStream::get(1);
  log.write("mid_FileInputStream::open(");
  for (int32_t i = 0; i < length; ++i) log.write(static_cast<char>(path[i] < 0x80 ? path[i] : '?'));
  log.write(") failed\n");
}

}  // namespace

bool mid_FileInputStream::open(const char16_t* path, int32_t length) {
  io_FileSystem* files = io_FileSystem::get();
  io_Path resolved;
  com_Ref<io_FileStream> file;
  // The order matters: the path is checked before assign reads it, and a failure at any step
  // leaves file empty for the single test below.
  if (files != nullptr && path != nullptr && length > 0 && resolved.assign(path, length))
    files->open(file.slot(), resolved);
  if (!file) {
    logFailure(path, path != nullptr ? length : 0);
    return false;
  }
  const int32_t size = file->length();
  // A negative length skips the allocation and ends in the same failure branch as an array that
  // could not be created.
  com_Ref<com_ByteArray> bytes(size >= 0 ? com_ByteArray::create(size) : nullptr);
  if (!bytes) {
    logFailure(path, length);
    return false;
  }
  int32_t filled = 0;
  while (filled < size) {
    // A read may return less than asked, so the loop continues behind what is filled. With size 10
    // and reads of 4, 3 and 0, filled ends at 7 and the array is cut to 7.
    const int32_t n = file->read(bytes->data() + filled, size - filled);
    if (n <= 0) break;
    filled += n;
  }
  // A file that shrank under us keeps only what was read.
  if (filled < size) bytes->items.resize(filled);
  setArray(bytes.get());
  return true;
}

bool mid_FileInputStream::open(const mid_String* path) {
  if (path == nullptr) {
    logFailure(nullptr, 0);
    return false;
  }
  return open(path->chars(), path->length());
}
