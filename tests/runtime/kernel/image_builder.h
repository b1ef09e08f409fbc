// Builds game image bytes in memory for the reader and linker tests: the
// header, the optional header extension, sections and image bytes, laid
// out as the packer lays them out.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// One imported reference. In the file it takes six bytes: the high half of the offset, the low
// half, then nameIndex, which is meant as a position in TestImage::names, though nothing here
// checks it.
struct ImportRecord {
  uint32_t offset;
  uint16_t nameIndex;
};

// Tests set the fields they care about, then call file(). Several fields can contradict the bytes
// that really follow, such as trailingField or extensionLength, so a reader can be given headers
// that don't match their contents.
struct TestImage {
  uint32_t versionWord = 0x042400;  // 4.36.0
  uint8_t architecture = 12;        // ARM7
  uint8_t needsFloatingPoint = 0;
  uint32_t linkBase = 0x10000;
  std::vector<uint8_t> bytes;  // code and initialised data
  uint32_t memorySize = 0;     // 0: the file size
  uint32_t codeSize = 0;       // non-zero: split image
  uint32_t extensionLength = 8;
  uint32_t headerPadding = 0;  // further header-area bytes
  std::string icf;
  std::vector<uint8_t> trailing;
  uint32_t trailingField = 0;  // 0: the trailing block's size
  std::vector<uint8_t> additional;
  uint32_t entryOffset = 0;
  std::vector<std::string> names;
  std::vector<uint32_t> absolute;
  std::vector<ImportRecord> armBranches, thumbCalls, pointers;
  std::vector<uint8_t> extraSections;  // appended to the section area as they are

  // Grows the image with zero bytes when the word ends past its current end, so words may be
  // placed in any order.
  void putWord(uint32_t offset, uint32_t value) {
    if (bytes.size() < offset + 4) bytes.resize(offset + 4);
    std::memcpy(bytes.data() + offset, &value, 4);
  }
  // The four bytes at offset must already exist, because nothing is grown or checked here.
  uint32_t word(uint32_t offset) const {
    uint32_t value;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
  }

  // Compares the two version bytes as numbers: the default 0x042400 gives major 4 and minor 0x24 =
  // 36, so it has the extension, while 0x040900 (4.9) does not.
  bool hasExtension() const {
    const uint32_t major = (versionWord >> 16) & 0xFF;
    const uint32_t minor = (versionWord >> 8) & 0xFF;
    return major != 0 && (major > 4 || (major == 4 && minor >= 10));
  }

  static void put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  static void put16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
  }

  // Empty lists produce no section at all, not a section with a zero count.
  std::vector<uint8_t> sectionArea() const {
    std::vector<uint8_t> area;
    const auto section = [&area](uint32_t type, const std::vector<uint8_t>& body) {
      put32(area, type);
      // The length counts the eight bytes of type and length too. Names "ab" and "c" make a body
      // of 2 + 3 + 2 = 7 bytes, so 15 is written, and no padding follows.
      put32(area, static_cast<uint32_t>(body.size() + 8));
      area.insert(area.end(), body.begin(), body.end());
    };
    if (!names.empty()) {
      std::vector<uint8_t> body;
      put16(body, static_cast<uint16_t>(names.size()));
      for (const std::string& name : names) {
        body.insert(body.end(), name.begin(), name.end());
        body.push_back(0);
      }
      section(0, body);
    }
    if (!absolute.empty()) {
      std::vector<uint8_t> body;
      put32(body, static_cast<uint32_t>(absolute.size()));
      for (uint32_t offset : absolute) put32(body, offset);
      section(1, body);
    }
    const auto imports = [&](uint32_t type, const std::vector<ImportRecord>& records) {
      if (records.empty()) return;
      std::vector<uint8_t> body;
      put32(body, static_cast<uint32_t>(records.size()));
      for (const ImportRecord& record : records) {
        // The high half goes first although each half is little-endian: offset 0x00012345 becomes
        // the bytes 01 00 45 23.
        put16(body, static_cast<uint16_t>(record.offset >> 16));
        put16(body, static_cast<uint16_t>(record.offset & 0xFFFF));
        put16(body, record.nameIndex);
      }
      section(type, body);
    };
    imports(2, armBranches);
    imports(3, thumbCalls);
    imports(4, pointers);
    area.insert(area.end(), extraSections.begin(), extraSections.end());
    return area;
  }

  std::vector<uint8_t> file() const {
    const std::vector<uint8_t> area = sectionArea();
    // Bytes really written for the extension, held between 4 and 8, while the field itself keeps
    // the requested length. A length of 0 still writes its own four bytes, and 100 writes eight.
    const uint32_t extensionBytes = hasExtension() ? (extensionLength > 8   ? 8
                                                      : extensionLength < 4 ? 4
                                                                            : extensionLength)
                                                   : 0;
    // The fixed header written below is 64 bytes, so the defaults give 72. Adding or removing a
    // field there means changing this number.
    const uint32_t headerArea = 64 + extensionBytes + headerPadding;
    std::vector<uint8_t> out;
    put32(out, 0x55334558);
    put32(out, versionWord);
    put16(out, 0);
    out.push_back(architecture);
    out.push_back(needsFloatingPoint);
    put32(out, 0);
    put32(out, static_cast<uint32_t>(area.size()));
    put32(out, 0);
    put32(out, static_cast<uint32_t>(bytes.size()));
    put32(out, memorySize != 0 ? memorySize : static_cast<uint32_t>(bytes.size()));
    put32(out, 0);
    put32(out, trailingField != 0 ? trailingField : static_cast<uint32_t>(trailing.size()));
    put32(out, entryOffset);
    put32(out, headerArea);
    put32(out, static_cast<uint32_t>(icf.size()));
    put32(out, linkBase);
    put32(out, additional.empty() ? 0 : 1);
    put32(out, static_cast<uint32_t>(additional.size()));
    if (hasExtension()) {
      put32(out, extensionLength);
      if (extensionBytes > 4) {
        // The low bytes of codeSize fill what the extension has left: all four at length 8, only
        // the lowest two at length 6.
        for (uint32_t i = 0; i < extensionBytes - 4; ++i) out.push_back(static_cast<uint8_t>(codeSize >> (8 * i)));
      }
    }
    // Padding is non-zero, so a reader that fails to skip it picks up 0xAB bytes instead of
    // harmless zeros.
    out.resize(out.size() + headerPadding, 0xAB);
    out.insert(out.end(), icf.begin(), icf.end());
    out.insert(out.end(), area.begin(), area.end());
    out.insert(out.end(), bytes.begin(), bytes.end());
    // With 0xFFFFFFFF the header still carries that size but the block is left out; other values
    // of trailingField change only the header.
    if (trailingField != 0xFFFFFFFFu) out.insert(out.end(), trailing.begin(), trailing.end());
    out.insert(out.end(), additional.begin(), additional.end());
    return out;
  }
};

// A byte source over a buffer, as the loader's read function sees one.
struct MemorySource {
  const uint8_t* bytes;
  size_t remaining;

  // Hands out at most what remains and moves the source forward, so a request for 10 bytes with 4
  // left returns 4 and the next one returns 0. The buffer behind bytes is not owned and must
  // outlive the reads.
  static int32_t read(void* buffer, int32_t size, void* context) {
    auto* source = static_cast<MemorySource*>(context);
    const size_t count = static_cast<size_t>(size) < source->remaining ? static_cast<size_t>(size) : source->remaining;
    if (count == 0) return 0;
    std::memcpy(buffer, source->bytes, count);
    source->bytes += count;
    source->remaining -= count;
    return static_cast<int32_t>(count);
  }
};
