#include "qvphys_WorldFileCheck.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qvphys {

namespace {

constexpr size_t kHeaderLength = 12;

int32_t readInt(const char* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

int16_t readShort(const char* p) {
  int16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// True when the marker occurs nowhere in the bytes but at offset allowed.
bool occursOnlyAt(const char* bytes, size_t length, const char* marker, size_t markerLength, size_t allowed) {
  size_t from = 0;
  while (from < length) {
    const void* hit = memmem(bytes + from, length - from, marker, markerLength);
    if (hit == nullptr) return true;
    const size_t at = size_t(static_cast<const char*>(hit) - bytes);
    if (at != allowed) return false;
    from = at + 1;
  }
  return true;
}

struct Chunk {
  size_t header;  // offset of the chunk header
  size_t data;    // offset of its data
  int32_t code;
  int32_t length;
  int32_t dnaIndex;
  int32_t count;
};

// The described structures: per structure its type and the byte length the
// file gives that type.
struct Description {
  std::vector<int32_t> structType;
  std::vector<int64_t> typeLength;
};

// Walks a 4-byte aligned cursor over the type description of a file.
class DescriptionReader {
 public:
  DescriptionReader(const char* bytes, size_t length) : m_bytes(bytes), m_length(length) {}

  bool tag(const char* expected) {
    align();
    if (m_pos + 4 > m_length || std::memcmp(m_bytes + m_pos, expected, 4) != 0) return false;
    m_pos += 4;
    return true;
  }
  bool count(int32_t& n, int32_t limit) {
    if (m_pos + 4 > m_length) return false;
    n = readInt(m_bytes + m_pos);
    m_pos += 4;
    return n >= 0 && n <= limit;
  }
  bool strings(int32_t n, std::vector<std::string>& out) {
    for (int32_t i = 0; i < n; ++i) {
      const void* end = std::memchr(m_bytes + m_pos, 0, m_length - m_pos);
      if (end == nullptr) return false;
      size_t l = size_t(static_cast<const char*>(end) - (m_bytes + m_pos));
      out.emplace_back(m_bytes + m_pos, l);
      m_pos += l + 1;
    }
    return true;
  }
  bool shortValue(int16_t& v) {
    if (m_pos + 2 > m_length) return false;
    v = readShort(m_bytes + m_pos);
    m_pos += 2;
    return true;
  }

 private:
  void align() { m_pos = (m_pos + 3) & ~size_t(3); }

  const char* m_bytes;
  size_t m_length;
  size_t m_pos = 0;
};

// The element count of a field name such as "m_floats[4]" or "m_el[3][3]";
// 0 for a malformed name.
int64_t elementCount(const std::string& name) {
  int64_t total = 1;
  size_t pos = 0;
  while ((pos = name.find('[', pos)) != std::string::npos) {
    size_t close = name.find(']', pos);
    if (close == std::string::npos || close == pos + 1 || close - pos > 7) return 0;
    int64_t dim = 0;
    for (size_t i = pos + 1; i < close; ++i) {
      if (name[i] < '0' || name[i] > '9') return 0;
      dim = dim * 10 + (name[i] - '0');
    }
    if (dim <= 0) return 0;
    total *= dim;
    if (total > (int64_t(1) << 24)) return 0;
    pos = close + 1;
  }
  return total;
}

bool readDescription(const char* bytes, size_t length, int pointerSize, Description& out) {
  DescriptionReader r(bytes, length);
  int32_t names = 0, types = 0, structs = 0;
  std::vector<std::string> nameList, typeList;
  if (!r.tag("SDNA") || !r.tag("NAME") || !r.count(names, 1 << 20) || !r.strings(names, nameList)) return false;
  if (!r.tag("TYPE") || !r.count(types, 1 << 16) || !r.strings(types, typeList)) return false;
  if (!r.tag("TLEN")) return false;
  out.typeLength.resize(size_t(types));
  for (int32_t i = 0; i < types; ++i) {
    int16_t l;
    if (!r.shortValue(l) || l < 0) return false;
    out.typeLength[size_t(i)] = l;
  }
  if (!r.tag("STRC") || !r.count(structs, 1 << 15)) return false;
  out.structType.resize(size_t(structs));
  for (int32_t s = 0; s < structs; ++s) {
    int16_t type, fields;
    if (!r.shortValue(type) || !r.shortValue(fields) || type < 0 || type >= types || fields < 0) return false;
    out.structType[size_t(s)] = type;
    int64_t size = 0;
    for (int16_t f = 0; f < fields; ++f) {
      int16_t fieldType, fieldName;
      if (!r.shortValue(fieldType) || !r.shortValue(fieldName)) return false;
      if (fieldType < 0 || fieldType >= types || fieldName < 0 || fieldName >= names) return false;
      const std::string& name = nameList[size_t(fieldName)];
      if (name.empty()) return false;
      const int64_t elements = elementCount(name);
      if (elements == 0) return false;
      const bool pointer = name[0] == '*' || (name.size() > 1 && name[1] == '*');
      size += elements * (pointer ? pointerSize : out.typeLength[size_t(fieldType)]);
    }
    // The fields must fill the structure exactly, or a reader walking them
    // runs past each element.
    if (size != out.typeLength[size_t(type)]) return false;
  }
  return true;
}

}  // namespace

bool checkWorldFile(const char* bytes, size_t length) {
  if (bytes == nullptr || length < kHeaderLength || length > size_t(INT32_MAX)) return false;
  if (std::memcmp(bytes, "BULLET", 6) != 0) return false;
  if (bytes[6] != 'f' && bytes[6] != 'd') return false;
  int pointerSize = bytes[7] == '-' ? 8 : (bytes[7] == '_' ? 4 : 0);
  if (pointerSize == 0 || bytes[8] != 'v') return false;
  for (int i = 9; i < 12; ++i) {
    if (bytes[i] < '0' || bytes[i] > '9') return false;
  }
  const size_t chunkHeader = size_t(16 + pointerSize);

  // The chunks tile the bytes up to the type description, which Bullet's
  // data walk stops at; what follows it (an end chunk, padding) is not read
  // as chunks.
  std::vector<Chunk> chunks;
  size_t pos = kHeaderLength;
  const Chunk* dna = nullptr;
  while (dna == nullptr) {
    if (pos + chunkHeader > length) return false;
    Chunk c;
    c.header = pos;
    c.code = readInt(bytes + pos);
    c.length = readInt(bytes + pos + 4);
    c.dnaIndex = readInt(bytes + pos + 8 + size_t(pointerSize));
    c.count = readInt(bytes + pos + 12 + size_t(pointerSize));
    c.data = pos + chunkHeader;
    if (c.length < 0 || size_t(c.length) > length - c.data || c.count < 0) return false;
    chunks.push_back(c);
    pos = c.data + size_t(c.length);
    if (std::memcmp(&c.code, "DNA1", 4) == 0) dna = &chunks.back();
  }

  // Found where Bullet's byte scan for the markers will find it.
  if (dna->length < 8 || std::memcmp(bytes + dna->data, "SDNANAME", 8) != 0) return false;
  if (!occursOnlyAt(bytes, length, "DNA1", 4, dna->header)) return false;
  if (!occursOnlyAt(bytes, length, "SDNANAME", 8, dna->data)) return false;
  if (!occursOnlyAt(bytes, length, "REND", 4, size_t(-1))) return false;

  Description description;
  if (!readDescription(bytes + dna->data, size_t(dna->length), pointerSize, description)) return false;

  for (const Chunk& c : chunks) {
    if (&c == dna) continue;
    if (c.dnaIndex < 0) {
      // Raw bytes (object names) that the importer reads as C strings.
      if (std::memchr(bytes + c.data, 0, size_t(c.length)) == nullptr) return false;
      continue;
    }
    if (size_t(c.dnaIndex) >= description.structType.size()) return false;
    const int64_t element = description.typeLength[size_t(description.structType[size_t(c.dnaIndex)])];
    if (element * int64_t(c.count) > int64_t(c.length)) return false;
  }
  return true;
}

}  // namespace qvphys
