/*
 * Mounts a zip archive by reading its central directory once into a table, then serves single
 * entries as streams. openPack finds the end record, checks every directory record and keeps the
 * names, sizes and offsets; open maps a path to a table index and builds an entry stream from the
 * entry's local header. All entry streams share the pack's one archive stream and its file
 * position, so each keeps its own offset and seeks back before reading. Offsets are checked in
 * 64-bit sums against the archive's length before they are cast to the signed values that seek
 * takes.
 */
#include "io/io_ZipFS.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "common/com_Cast.h"
#include "common/com_Heap.h"
#include "common/com_LogStream.h"
#include "common/com_Ref.h"
#include "io/io_FileSystem.h"

namespace {

// These are the fixed parts of the zip records; names, extra fields and comments of varying length
// follow them.
constexpr uint32_t EndRecordSize = 22;
constexpr uint32_t CentralHeaderSize = 46;
constexpr uint32_t LocalHeaderSize = 30;
constexpr uint32_t CentralSignature = 0x02014B50;
constexpr uint32_t LocalSignature = 0x04034B50;
// The end record sits within the last 64 KiB (its comment is at most that
// long); it is searched in blocks from the end backwards.
constexpr int32_t SearchLimit = 65535;
constexpr int32_t SearchBlock = 2048;

// Zip numbers are little-endian and may lie at odd addresses, so they are put together byte by
// byte. The bytes 50 4B 01 02 give 0x02014B50 on any host.
uint16_t zipU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t zipU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// A short read counts as failure, so no caller parses a header that is only partly filled.
bool readWhole(io_FileStream* stream, void* buffer, int32_t count) { return stream->read(buffer, count) == count; }

char16_t zipLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

}  // namespace

io_ZipFS::~io_ZipFS() { com_clear(&m_archive); }

// Returns false so that a caller can record the reason and leave in one statement. The pointer is
// kept, not the text, so pass string literals.
bool io_ZipFS::fail(const char* text) {
  m_lastError = text;
  return false;
}

bool io_ZipFS::openPack(io_FileSystem* fileSystem, const io_Path& path) {
  m_fileSystem = fileSystem;
  // Has to be reset before openZip, which takes a non-null text after the search as a sign that
  // the search itself failed.
  m_lastError = nullptr;
  // directory keeps the trailing separator, so "c:/data/p.zip" serves paths that begin with
  // "c:/data/".
  const bool opened = m_mountPath.assign(path) && m_mountPath.directory(m_directory) && openZip();
  if (!opened) {
    // A failure may come halfway through the directory, so the records read so far and the archive
    // reference are dropped.
    m_entries.clear();
    com_clear(&m_archive);
  }
  const char16_t* text = m_mountPath.terminated();
  if (opened) {
    com_LogStream& log = com_LogStream::get(com_LogStream::Information);
    log.write("Zip pack [").write(text != nullptr ? text : u"").write("] successfully mounted:\n");
    log.write("        archive size     : ").write(m_archive->length()).write("\n");
    log.write("        files in archive : ").write(m_entries.size()).write("\n");
  } else {
    com_LogStream& log = com_LogStream::get(com_LogStream::Error);
    log.write("Zip pack [").write(text != nullptr ? text : u"").write("] mounting failed");
    if (m_lastError != nullptr) log.write(": ").write(m_lastError);
    log.write("\n");
  }
  return opened;
}

bool io_ZipFS::openZip() {
  com_clear(&m_archive);
  if (m_fileSystem != nullptr) m_fileSystem->openResolved(&m_archive, m_mountPath);
  if (m_archive == nullptr) return fail("io_ZipFS::openZip() : open zip failed");

  const int32_t size = m_archive->length();
  const uint32_t endPosition = searchCentralDir(size);
  // A result of 0 stands for both "no record" and "read error"; the error text tells them apart
  // and keeps the more exact message.
  if (m_lastError != nullptr) return false;
  if (endPosition == 0) return fail("io_ZipFS::openZip() : wrong zip header");
  if (!m_archive->seek(static_cast<int32_t>(endPosition), 0)) return fail("io_ZipFS::openZip() : seek failed");
  uint8_t end[EndRecordSize];
  if (!readWhole(m_archive, end, EndRecordSize)) return fail("io_ZipFS::openZip() : read(1) failed");
  const uint16_t disk = zipU16(end + 4);
  const uint16_t directoryDisk = zipU16(end + 6);
  const uint16_t entriesHere = zipU16(end + 8);
  const uint16_t total = zipU16(end + 10);
  const uint32_t directorySize = zipU32(end + 12);
  const uint32_t directoryOffset = zipU32(end + 16);
  // Only archives in a single volume are taken: both disk numbers must be 0 and the entry count of
  // this disk must equal the total.
  if (disk != 0 || directoryDisk != 0 || entriesHere != total) return fail("io_ZipFS::openZip() : wrong zip header");
  // 64-bit sums: offset + size must not wrap around past the end record.
  if (static_cast<uint64_t>(directoryOffset) + directorySize > endPosition)
    return fail("io_ZipFS::openZip() : wrong central pos");
  // The sum was just shown to be at most endPosition, so it fits 32 bits and the offset survives
  // the cast to int32_t in readDirectory.
  return readDirectory(directoryOffset, directoryOffset + directorySize, total, size);
}

uint32_t io_ZipFS::searchCentralDir(int32_t size) {
  if (size <= 0) return 0;
  const int32_t limit = std::min(size, SearchLimit);
  uint8_t block[SearchBlock];
  int32_t searched = 0;
  while (searched < limit) {
    // `distance` counts back from the end of the file. With 5000 bytes the blocks start at 2952,
    // 904 and 0, and the last one holds just 904 bytes.
    const int32_t distance = std::min(searched + SearchBlock, limit);
    const int32_t count = distance - searched;
    const int32_t start = size - distance;
    if (!m_archive->seek(start, 0)) {
      fail("io_ZipFS::searchCentralDir() : seek failed");
      return 0;
    }
    if (!readWhole(m_archive, block, count)) {
      fail("io_ZipFS::searchCentralDir() : read failed");
      return 0;
    }
    // Scanning backwards makes the signature nearest the end win. Starting at count - 4 keeps
    // block[i + 3] inside the bytes read, and a block shorter than four bytes is skipped.
    for (int32_t i = count - 4; i >= 0; --i) {
      if (block[i] == 0x50 && block[i + 1] == 0x4B && block[i + 2] == 0x05 && block[i + 3] == 0x06) {
        // A record at the very start of the file is not taken: an archive
        // without a single entry is no pack.
        return static_cast<uint32_t>(start + i);
      }
    }
    searched = distance;
  }
  return 0;
}

bool io_ZipFS::readDirectory(uint32_t offset, uint32_t directoryEnd, int32_t total, int32_t archiveSize) {
  if (!m_entries.resize(total)) return fail("io_ZipFS::readDirectory() : out of memory");
  if (total > 0) std::memset(m_entries.data(), 0, sizeof(Entry) * static_cast<std::size_t>(total));
  if (!m_archive->seek(static_cast<int32_t>(offset), 0)) return fail("io_ZipFS::readDirectory() : seek failed");
  // Tracks where the current record ends, in 64 bits, so that adding up the length fields of many
  // records cannot wrap around.
  uint64_t position = offset;
  for (int32_t i = 0; i < total; ++i) {
    uint8_t header[CentralHeaderSize];
    if (!readWhole(m_archive, header, CentralHeaderSize)) return fail("io_ZipFS::readDirectory() : read failed");
    if (zipU32(header) != CentralSignature)
      return fail("io_ZipFS::readDirectory() : wrong central directory signature");
    Entry& e = m_entries[i];
    const uint16_t nameLength = zipU16(header + 28);
    const uint16_t extraLength = zipU16(header + 30);
    const uint16_t commentLength = zipU16(header + 32);
    e.compressedSize = zipU32(header + 20);
    e.uncompressedSize = zipU32(header + 24);
    e.localHeaderOffset = zipU32(header + 42);
    // Every length and offset is checked against the archive here, so that
    // a damaged pack is refused as a whole instead of failing entry by
    // entry (or reading someone else's bytes) later.
    position += CentralHeaderSize + nameLength + extraLength + commentLength;
    // This is the least room the entry can need, since the local name and extra lengths are not
    // known yet; io_ZipEntryStream::open repeats the check with them.
    const uint64_t dataEnd = static_cast<uint64_t>(e.localHeaderOffset) + LocalHeaderSize + e.compressedSize;
    if (position > directoryEnd || dataEnd > static_cast<uint64_t>(archiveSize) ||
        e.uncompressedSize > static_cast<uint32_t>(INT32_MAX))
      return fail("io_ZipFS::readDirectory() : entry runs past the archive");
    // Long names are cut to leave room for the 0. With a name of 300 bytes 255 are kept, and the
    // skip below covers the other 45 plus the extra field and comment, so the next read starts at
    // the next record.
    const uint16_t kept = std::min<uint16_t>(nameLength, Entry::NameCapacity - 1);
    if (!readWhole(m_archive, e.name, kept)) return fail("io_ZipFS::readDirectory() : read failed");
    e.name[kept] = '\0';
    const int32_t skip = (nameLength - kept) + extraLength + commentLength;
    if (skip > 0 && !m_archive->seek(skip, 1)) return fail("io_ZipFS::readDirectory() : seek failed");
  }
  return true;
}

bool io_ZipFS::relative(io_Path& out, const io_Path& path) const {
  out.clear();
  if (m_archive == nullptr) return false;
  // The pack's directory itself leaves nothing after the prefix and counts as outside, so it is
  // passed on to the parent.
  return path.relativeTo(out, m_directory) && !out.isEmpty();
}

// Entries are tried in archive order, one by one. Separators are compared as they are, so a path
// should come normalised to '/', the separator of zip names.
int32_t io_ZipFS::find(const io_Path& relative) const {
  const int32_t n = relative.length();
  for (int32_t i = 0; i < m_entries.size(); ++i) {
    const char* name = m_entries[i].name;
    int32_t k = 0;
    while (k < n && name[k] != '\0' &&
           zipLower(static_cast<char16_t>(static_cast<uint8_t>(name[k]))) == zipLower(relative.at(k)))
      ++k;
    if (k == n) return i;
  }
  return -1;
}

bool io_ZipFS::exists(io_Path& path) {
  io_Path inside;
  if (relative(inside, path)) return find(inside) >= 0;
  return parent() != nullptr && parent()->exists(path);
}

void io_ZipFS::open(io_FileStream** out, io_Path& path) {
  com_clear(out);
  io_Path inside;
  if (relative(inside, path)) {
    const int32_t i = find(inside);
    if (i >= 0) io_ZipEntryStream::open(out, m_archive, m_entries[i]);
    // A path inside the pack's directory ends here even when no entry matches; `out` then stays
    // null and the parent is not asked.
    return;
  }
  if (parent() != nullptr) parent()->open(out, path);
}

io_ZipEntryStream::~io_ZipEntryStream() {
  // m_inflate is set only while zlib's state is initialised, so inflateEnd has something to
  // release. The struct was built with placement new, hence the destructor call by hand before its
  // memory is freed.
  if (m_inflate != nullptr) {
    inflateEnd(m_inflate);
    m_inflate->~z_stream_s();
    com_Heap::free(m_inflate, "", 0);
  }
  if (m_input != nullptr) com_Heap::free(m_input, "", 0);
  com_clear(&m_archive);
}

void io_ZipEntryStream::open(io_FileStream** out, io_FileStream* archive, const io_ZipFS::Entry& entry) {
  com_clear(out);
  if (archive == nullptr || !archive->seek(static_cast<int32_t>(entry.localHeaderOffset), 0)) return;
  uint8_t header[LocalHeaderSize];
  if (!readWhole(archive, header, LocalHeaderSize) || zipU32(header) != LocalSignature) return;
  const uint16_t flags = zipU16(header + 6);
  const uint16_t method = zipU16(header + 8);
  if (method != 0 && method != 8) return;
  const uint16_t nameLength = zipU16(header + 26);
  const uint16_t extraLength = zipU16(header + 28);
  // The data follows the local header's own name and extra field, whose lengths may differ from
  // the central ones. With offset 100, a name of 5 and an extra field of 10 it starts at 145.
  const uint64_t dataStart =
      static_cast<uint64_t>(entry.localHeaderOffset) + LocalHeaderSize + nameLength + extraLength;
  // The local name and extra field are not bounded by the central record:
  // the entry's data must still lie wholly inside the archive.
  const int32_t archiveLength = archive->length();
  if (archiveLength < 0 || dataStart + entry.compressedSize > static_cast<uint64_t>(archiveLength)) return;
  // A stored entry holds exactly its bytes.
  if (method == 0 && entry.compressedSize != entry.uncompressedSize) return;

  // The reference owns the stream from here on, so an early return below also lets go of whatever
  // the stream already holds.
  com_Ref<io_ZipEntryStream> stream(new io_ZipEntryStream());
  if (!stream) return;
  io_ZipEntryStream& s = *stream;
  s.m_position = static_cast<uint32_t>(dataStart);
  s.m_compressedLeft = entry.compressedSize;
  s.m_uncompressedSize = entry.uncompressedSize;
  s.m_stored = method == 0;
  s.m_encrypted = (flags & 1) != 0;
  if (!s.m_stored) {
    s.m_expectedCrc = zipU32(header + 14);
    s.m_runningCrc = static_cast<uint32_t>(crc32(0, nullptr, 0));
    void* block = com_Heap::alloc(sizeof(z_stream_s), "", 0);
    s.m_input = static_cast<uint8_t*>(com_Heap::alloc(InputCapacity, "", 0));
    if (block == nullptr || s.m_input == nullptr) {
      // The block does not belong to the stream yet and is freed here; m_input already does and is
      // left to the destructor.
      if (block != nullptr) com_Heap::free(block, "", 0);
      return;
    }
    // The value-initialising parentheses zero the struct: zlib then uses its default allocator,
    // and avail_in = 0 makes the first read fetch input.
    s.m_inflate = new (block) z_stream_s();
    // Negative window bits select raw deflate data, because zip entries carry no zlib header or
    // trailer.
    if (inflateInit2(s.m_inflate, -MAX_WBITS) != Z_OK) {
      s.m_inflate->~z_stream_s();
      com_Heap::free(block, "", 0);
      // Cleared so that the destructor does not end or free the state a second time.
      s.m_inflate = nullptr;
      return;
    }
  }
  com_store(&s.m_archive, archive);
  com_store(out, static_cast<io_FileStream*>(stream.get()));
}

bool io_ZipEntryStream::seek(int32_t /*position*/, int32_t /*fromCurrent*/) { return false; }

int32_t io_ZipEntryStream::read(void* buffer, int32_t count) {
  if (buffer == nullptr || count <= 0 || m_ended) return 0;
  // Never more than the entry's length, whatever its compressed data says.
  count = static_cast<int32_t>(std::min<uint32_t>(static_cast<uint32_t>(count), m_uncompressedSize - m_produced));
  if (count == 0) return 0;
  // Another entry stream may have moved the shared archive since the last call; the seek is
  // skipped when the position still fits.
  if (static_cast<uint32_t>(m_archive->tell()) != m_position && !m_archive->seek(static_cast<int32_t>(m_position), 0))
    return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  const int32_t produced = m_stored ? readStored(out, count) : readDeflated(out, count);
  m_produced += static_cast<uint32_t>(produced);
  return produced;
}

int32_t io_ZipEntryStream::readStored(uint8_t* out, int32_t count) {
  // open made sure that a stored entry's two sizes agree, so this limit and the one in read run
  // out together.
  const int32_t wanted = static_cast<int32_t>(std::min<uint32_t>(m_compressedLeft, static_cast<uint32_t>(count)));
  const int32_t got = wanted > 0 ? m_archive->read(out, wanted) : 0;
  if (got <= 0) {
    m_ended = true;
    return 0;
  }
  m_compressedLeft -= static_cast<uint32_t>(got);
  m_position += static_cast<uint32_t>(got);
  return got;
}

int32_t io_ZipEntryStream::readDeflated(uint8_t* out, int32_t count) {
  z_stream_s& z = *m_inflate;
  z.next_out = out;
  z.avail_out = static_cast<uInt>(count);
  while (z.avail_out > 0 && !m_ended) {
    // Input is fetched only when zlib has used up the last block; leftovers stay in m_input for
    // the next call. An entry of 5000 compressed bytes takes reads of 4192 and 808.
    if (z.avail_in == 0) {
      const int32_t wanted = static_cast<int32_t>(std::min<uint32_t>(m_compressedLeft, InputCapacity));
      const int32_t got = wanted > 0 ? m_archive->read(m_input, wanted) : 0;
      // Either the entry's data is used up or the archive gave nothing. The stream ends, but bytes
      // already inflated in this call are still returned.
      if (got <= 0) {
        m_ended = true;
        break;
      }
      m_compressedLeft -= static_cast<uint32_t>(got);
      m_position += static_cast<uint32_t>(got);
      z.next_in = m_input;
      z.avail_in = static_cast<uInt>(got);
    }
    const int result = inflate(&z, Z_NO_FLUSH);
    if (result == Z_STREAM_END) {
      // Later reads return 0 at once, even if fewer bytes came out than the directory promised.
      m_ended = true;
    } else if (result != Z_OK) {
      break;
    }
  }
  // zlib counts avail_out down: a request for 100 bytes with 30 left over has produced 70.
  const int32_t produced = count - static_cast<int32_t>(z.avail_out);
  m_runningCrc = static_cast<uint32_t>(crc32(m_runningCrc, out, static_cast<uInt>(produced)));
  return produced;
}
