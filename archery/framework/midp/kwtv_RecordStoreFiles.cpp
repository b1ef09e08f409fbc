/*
 * Keeps each record store as one file in the save directory and moves it through memory streams.
 * openInput reads the whole file before handing out a stream. openOutput fixes the target path and
 * collects the writes, and nothing reaches the disk until commit. commit writes a temporary file,
 * flushes it and renames it over the store, so an interrupted save leaves the previous image in
 * place.
 */
#include "midp/kwtv_RecordStoreFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "common/com_ByteArray.h"
#include "common/com_Cast.h"
#include "common/com_LogStream.h"
#include "common/com_Ref.h"
#include "midp/mid_ByteArrayInputStream.h"
#include "midp/mid_ByteArrayOutputStream.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "midp/mid_String.h"

namespace {

// Shared by all instances. It is called with 1 after the bytes are written but before fsync, 2
// before the rename and 3 after it, before the directory is synced.
kwtv_RecordStoreFiles::CommitStep commitStepHook = nullptr;

constexpr const char* NewSuffix = ".new";

com_LogStream& error() { return com_LogStream::get(com_LogStream::Error); }

void reachStep(int32_t step) {
  if (commitStepHook != nullptr) commitStepHook(step);
}

// Writes and flushes the whole image to `path`; false on any failure.
bool writeDurably(const char* path, const uint8_t* bytes, int32_t length) {
  // O_TRUNC discards what an interrupted commit may have left under this name.
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  int32_t done = 0;
  // write may accept only part of the data, so the loop goes on from done. A length of 0 skips it
  // and bytes may then be null.
  while (done < length) {
    const ssize_t n = ::write(fd, bytes + done, static_cast<std::size_t>(length - done));
    if (n <= 0) {
      ::close(fd);
      return false;
    }
    done += static_cast<int32_t>(n);
  }
  reachStep(1);
  const bool synced = ::fsync(fd) == 0;
  // close comes first in the condition so that the descriptor is released even when fsync failed.
  return ::close(fd) == 0 && synced;
}

// The rename is durable only once the directory entry is on the disk.
void syncDirectoryOf(const char* path) {
  // The copy is cut at its last slash: "save/a" gives "save", "/a" gives "/" and a bare "a" gives
  // ".".
  char directory[kwtv_RecordStoreFiles::MaxPath + 1];
  std::strncpy(directory, path, sizeof directory - 1);
  directory[sizeof directory - 1] = 0;
  char* slash = std::strrchr(directory, '/');
  if (slash == nullptr) {
    std::strcpy(directory, ".");
  } else if (slash == directory) {
    slash[1] = 0;
  } else {
    *slash = 0;
  }
  const int fd = ::open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Failure is not reported, as the directory entry has already changed by now.
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

kwtv_RecordStoreFiles::~kwtv_RecordStoreFiles() {
  com_clear(&m_input);
  com_clear(&m_output);
}

void kwtv_RecordStoreFiles::setCommitStepHook(CommitStep hook) { commitStepHook = hook; }

void kwtv_RecordStoreFiles::setSaveDirectory(const char* directory) {
  if (directory == nullptr || directory[0] == 0) directory = ".";
  std::strncpy(m_directory, directory, MaxPath);
  // strncpy adds no terminator when the directory fills MaxPath; longer names are cut there.
  m_directory[MaxPath] = 0;
}

bool kwtv_RecordStoreFiles::makePath(char* out, const mid_String* name) const {
  if (name == nullptr || name->length() == 0) return false;
  // A store name is a file name inside the save directory, nothing more.
  const char16_t* chars = name->chars();
  const int32_t n = name->length();
  if ((n == 1 && chars[0] == u'.') || (n == 2 && chars[0] == u'.' && chars[1] == u'.')) return false;
  std::size_t length = std::strlen(m_directory);
  const bool slash = length > 0 && m_directory[length - 1] == '/';
  const std::size_t suffix = std::strlen(NewSuffix);
  // Room for the suffix is reserved here so that the temporary name stays within MaxPath too.
  if (length + (slash ? 0 : 1) + static_cast<std::size_t>(n) + suffix > static_cast<std::size_t>(MaxPath)) return false;
  std::memcpy(out, m_directory, length);
  if (!slash) out[length++] = '/';
  for (int32_t i = 0; i < n; ++i) {
    // The checks follow the cut to one byte, so a character such as 0x012F, whose low byte is '/',
    // is refused as well. Names that differ only in their high bytes share one file.
    const char c = static_cast<char>(chars[i] & 0xFF);
    if (c == '/' || c == '\\' || c == 0) return false;
    out[length++] = c;
  }
  out[length] = 0;
  return true;
}

// On any failure *out stays cleared, which is how callers learn that there is no store to read.
void kwtv_RecordStoreFiles::openInput(mid_DataInputStream** out, const mid_String* name) {
  com_clear(out);
  closeInput();
  char path[MaxPath + 1];
  if (!makePath(path, name)) return;
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return;
  com_Ref<com_ByteArray> bytes;
  if (std::fseek(file, 0, SEEK_END) == 0) {
    const long size = std::ftell(file);
    // A store image is at most 16 records of 65000 bytes and its frame;
    // anything far larger is not one, and is read only up to that.
    constexpr long Largest = 16L * (65000 + 8) + 36;
    // The limit works out to 1040164 bytes. A longer file is read as 1040165 bytes, one more than
    // a store can have.
    if (size >= 0 && std::fseek(file, 0, SEEK_SET) == 0)
      bytes.reset(com_ByteArray::create(static_cast<int32_t>(size < Largest ? size : Largest + 1)));
    if (bytes) {
      const std::size_t got = std::fread(bytes->data(), 1, static_cast<std::size_t>(bytes->length()), file);
      // Shrinks the array to what was really read, in case the file gave fewer bytes than its
      // measured size.
      bytes->items.resize(static_cast<int32_t>(got));
    }
  }
  std::fclose(file);
  if (!bytes) return;
  com_store(&m_input, static_cast<mid_InputStream*>(new mid_ByteArrayInputStream(bytes.get())));
  com_store(out, new mid_DataInputStream(m_input));
}

void kwtv_RecordStoreFiles::closeInput() { com_clear(&m_input); }

void kwtv_RecordStoreFiles::openOutput(mid_DataOutputStream** out, const mid_String* name) {
  com_clear(out);
  // Output that was opened earlier but not committed is dropped.
  com_clear(&m_output);
  // makePath can fail with the buffer half filled, so the path is emptied; the caller still gets a
  // stream, and commit then refuses.
  if (!makePath(m_outputPath, name)) m_outputPath[0] = 0;
  com_store(&m_output, new mid_ByteArrayOutputStream(mid_ByteArrayOutputStream::DefaultCapacity));
  com_store(out, new mid_DataOutputStream(m_output));
}

bool kwtv_RecordStoreFiles::commit() {
  com_Ref<mid_ByteArrayOutputStream> output;
  com_store(output.slot(), m_output);
  // Taking the stream out of the member means a second commit without a new openOutput fails
  // instead of saving again.
  com_clear(&m_output);
  if (!output || m_outputPath[0] == 0) {
    error().write("coudn't save file ").write(m_outputPath).write("\n");
    return false;
  }
  com_Ref<com_ByteArray> bytes;
  output->getBuffer(bytes.slot());
  char temporary[MaxPath + 8];
  std::snprintf(temporary, sizeof temporary, "%s%s", m_outputPath, NewSuffix);
  const bool written = writeDurably(temporary, bytes ? bytes->data() : nullptr, output->size());
  // The comma expression runs step 2 only after a successful write. Both names are in the same
  // directory, so the rename replaces the old image in one step.
  if (!written || (reachStep(2), std::rename(temporary, m_outputPath) != 0)) {
    // Only the temporary file is removed; the last committed image stays.
    std::remove(temporary);
    error().write("coudn't save file ").write(m_outputPath).write("\n");
    return false;
  }
  reachStep(3);
  syncDirectoryOf(m_outputPath);
  return true;
}

void kwtv_RecordStoreFiles::remove(const mid_String* name) {
  char path[MaxPath + 1];
  if (!makePath(path, name)) return;
  char temporary[MaxPath + 8];
  std::snprintf(temporary, sizeof temporary, "%s%s", path, NewSuffix);
  // An image a killed commit left behind goes with the store.
  std::remove(temporary);
  // Opening for reading serves as the test that the store exists.
  if (std::FILE* file = std::fopen(path, "r")) {
    std::fclose(file);
    std::remove(path);
    syncDirectoryOf(path);
    return;
  }
  error().write("file - ").write(path).write("not found\n");
}
