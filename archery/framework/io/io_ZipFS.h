#pragma once

#include <cstdint>

#include "common/com_Vector.h"
#include "io/io_FileSource.h"
#include "io/io_FileStream.h"
#include "io/io_Path.h"

struct z_stream_s;

// A zip pack: a file source that serves the entries of one archive as if
// they lay in the archive's directory. Paths inside that directory are
// answered from the archive only; every other path goes to the source that
// was on top when the pack was mounted. The archive is read through the
// file system, so a pack is found like any other file. Main thread only.
class io_ZipFS : public io_FileSource {
 public:
  // One central directory record, as far as opening an entry needs it. The
  // sizes come from the central directory so that an entry whose data runs
  // past the archive is refused when the pack opens, not when it is read.
  struct Entry {
    static constexpr int32_t NameCapacity = 256;
    char name[NameCapacity];
    uint32_t localHeaderOffset;
    uint32_t compressedSize;
    uint32_t uncompressedSize;
  };

  ~io_ZipFS() override;

  // Reads the archive at `path` (already resolved by makeAbsolute) through
  // `fileSystem`. On failure
  // the pack holds no entries, the error text is kept and both are logged;
  // such a pack must not be mounted.
  bool openPack(io_FileSystem* fileSystem, const io_Path& path);

  void open(io_FileStream** out, io_Path& path) override;
  bool exists(io_Path& path) override;

  int32_t entryCount() const { return m_entries.size(); }
  const Entry& entry(int32_t i) const { return m_entries[i]; }
  // The last error text set while opening; null when none.
  const char* lastError() const { return m_lastError; }

 private:
  bool openZip();
  // Position of the end record, 0 when none was found.
  uint32_t searchCentralDir(int32_t size);
  bool readDirectory(uint32_t offset, uint32_t directoryEnd, int32_t total, int32_t archiveSize);
  bool fail(const char* text);
  // Index of the first entry whose name begins with `relative` (ASCII case
  // folded), -1 when none.
  int32_t find(const io_Path& relative) const;
  // The path relative to the pack's directory; empty when outside.
  bool relative(io_Path& out, const io_Path& path) const;

  io_FileSystem* m_fileSystem = nullptr;
  // Counted: shared by every entry stream of the pack.
  io_FileStream* m_archive = nullptr;
  io_Path m_mountPath;
  io_Path m_directory;
  com_Vector<Entry> m_entries;
  const char* m_lastError = nullptr;
};

// One entry of a zip pack, read front to back. Several entry streams may
// share the archive stream: each remembers where its next compressed bytes
// lie and seeks there before reading.
class io_ZipEntryStream : public io_FileStream {
 public:
  static constexpr int32_t InputCapacity = 4192;

  ~io_ZipEntryStream() override;

  // Delivers a counted stream, or null when the local header is unreadable,
  // the method is neither stored (0) nor deflated (8), or the entry's data
  // does not lie wholly inside the archive.
  static void open(io_FileStream** out, io_FileStream* archive, const io_ZipFS::Entry& entry);

  int32_t read(void* buffer, int32_t count) override;
  int32_t length() override { return static_cast<int32_t>(m_uncompressedSize); }
  // Entries are read front to back only.
  bool seek(int32_t position, int32_t fromCurrent) override;
  int32_t tell() override { return static_cast<int32_t>(m_produced); }

 private:
  io_ZipEntryStream() = default;
  int32_t readStored(uint8_t* out, int32_t count);
  int32_t readDeflated(uint8_t* out, int32_t count);

  io_FileStream* m_archive = nullptr;
  // Where the entry's next compressed bytes lie in the archive.
  uint32_t m_position = 0;
  // Compressed bytes of the entry not yet taken from the archive: no read
  // goes past the entry's data.
  uint32_t m_compressedLeft = 0;
  uint32_t m_uncompressedSize = 0;
  uint32_t m_produced = 0;
  uint32_t m_expectedCrc = 0;
  uint32_t m_runningCrc = 0;
  bool m_stored = false;
  bool m_ended = false;
  bool m_encrypted = false;
  // Separately allocated so that the header needs no zlib.
  z_stream_s* m_inflate = nullptr;
  uint8_t* m_input = nullptr;
};
