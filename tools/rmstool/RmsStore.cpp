/*
 * Converts between big-endian record-store bytes, the structs that model them and a line-based
 * text description. On the way out parseText fills a StoreImage, using encodeSettings and
 * encodeSavedGame to turn typed lines into plain record bytes, and encode lays the image out as
 * one byte vector. On the way in decode checks the outer layout, and describe then tries the inner
 * decoders on records 1 and 3. The decoders share the Reader cursor and report through fail, so a
 * caller gets false plus a short reason. Output structs are reset before they are filled.
 */
#include "RmsStore.h"

#include <cstdlib>
#include <sstream>

namespace rms {

namespace {

// Shifts of 24, 16, 8 and 0 put the top byte first, and the cast keeps the low eight bits of each:
// 0x53544F52 goes out as 53 54 4F 52. Callers cast signed fields to uint32_t first, so -1 becomes
// FF FF FF FF.
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void put64(std::vector<uint8_t>& out, uint64_t v) {
  // The high half goes first so that the eight bytes are big-endian as a whole; Reader::i64 joins
  // them in the same order.
  put32(out, static_cast<uint32_t>(v >> 32));
  put32(out, static_cast<uint32_t>(v));
}

// A forward-only cursor over a byte vector. m_at never passes the size, which is what keeps the
// unsigned size() - m_at from wrapping. The vector is held by reference and must outlive the
// reader.
class Reader {
 public:
  explicit Reader(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
  bool u8(uint8_t* v) {
    if (m_at >= m_bytes.size()) return false;
    *v = m_bytes[m_at++];
    return true;
  }
  bool u32(uint32_t* v) {
    // Checked before any byte is taken, so a short read leaves both the position and *v as they
    // were.
    if (m_bytes.size() - m_at < 4) return false;
    *v = 0;
    for (int i = 0; i < 4; ++i) *v = (*v << 8) | m_bytes[m_at++];
    return true;
  }
  bool i32(int32_t* v) {
    uint32_t u = 0;
    if (!u32(&u)) return false;
    *v = static_cast<int32_t>(u);
    return true;
  }
  bool i64(int64_t* v) {
    uint32_t hi = 0;
    uint32_t lo = 0;
    // A failure on the low half leaves the high half already consumed, so a caller has to stop at
    // the first false, as the decoders here do.
    if (!u32(&hi) || !u32(&lo)) return false;
    *v = static_cast<int64_t>((uint64_t{hi} << 32) | lo);
    return true;
  }
  bool bytes(std::size_t n, std::vector<uint8_t>* out) {
    // Compares n with the bytes left, not m_at + n with the size: n can be a length straight from
    // the file, up to 0xFFFFFFFF, and the sum could overflow where size_t has 32 bits.
    if (m_bytes.size() - m_at < n) return false;
    out->assign(m_bytes.begin() + static_cast<long>(m_at), m_bytes.begin() + static_cast<long>(m_at + n));
    m_at += n;
    return true;
  }
  std::size_t left() const { return m_bytes.size() - m_at; }

 private:
  const std::vector<uint8_t>& m_bytes;
  std::size_t m_at = 0;
};

// Returns false in every case so that a decoder can store its reason and leave in one statement. A
// null error just drops the reason.
bool fail(std::string* error, const std::string& why) {
  if (error != nullptr) *error = why;
  return false;
}

bool parseNumber(const std::string& text, int64_t* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  // Base 0 lets the prefix choose the base: 0x10 is 16, 010 is 8 and -5 is negative.
  const long long v = std::strtoll(text.c_str(), &end, 0);
  // The whole text must be used up: for "12x" the scan stops at the x and the number is refused.
  if (end == nullptr || *end != 0) return false;
  *out = v;
  return true;
}

// Reads two digits a byte, so "0aff" gives 0A FF and an odd count is refused. Empty text is valid
// and gives no bytes. On a bad pair *out keeps the bytes read before it.
bool parseHex(const std::string& text, std::vector<uint8_t>* out) {
  if (text.size() % 2 != 0) return false;
  out->clear();
  for (std::size_t i = 0; i < text.size(); i += 2) {
    char* end = nullptr;
    const std::string pair = text.substr(i, 2);
    const long v = std::strtol(pair.c_str(), &end, 16);
    if (end == nullptr || *end != 0) return false;
    out->push_back(static_cast<uint8_t>(v));
  }
  return true;
}

std::string hex(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

}  // namespace

// Lays out a 28-byte header, then 8 bytes plus the data for each record, then the 4-byte end word;
// an image without records takes 32 bytes. Nothing is checked, so an image that decode would
// refuse can still be written.
std::vector<uint8_t> encode(const StoreImage& image) {
  std::vector<uint8_t> out;
  put32(out, image.startWord);
  put32(out, static_cast<uint32_t>(image.lastId));
  put32(out, static_cast<uint32_t>(image.storedWord));
  put32(out, static_cast<uint32_t>(image.version));
  put64(out, static_cast<uint64_t>(image.time));
  // An override changes only this number. The loop below still writes the records actually held,
  // so countField=5 with two records announces five and stores two.
  put32(out, image.countField ? *image.countField : static_cast<uint32_t>(image.records.size()));
  for (const Record& record : image.records) {
    put32(out, static_cast<uint32_t>(record.id));
    put32(out, record.lengthField ? *record.lengthField : static_cast<uint32_t>(record.data.size()));
    out.insert(out.end(), record.data.begin(), record.data.end());
  }
  put32(out, image.endWord);
  return out;
}

// Succeeds only when the bytes are used up exactly. On failure *image keeps whatever was read up
// to that point, so callers should use it only after true.
bool decode(const std::vector<uint8_t>& bytes, StoreImage* image, std::string* error) {
  Reader in(bytes);
  *image = StoreImage();
  uint32_t count = 0;
  if (!in.u32(&image->startWord) || !in.i32(&image->lastId) || !in.i32(&image->storedWord) ||
      !in.i32(&image->version) || !in.i64(&image->time) || !in.u32(&count))
    return fail(error, "short header");
  if (image->startWord != StartWord) return fail(error, "no STOR start word");
  // Each record takes at least 8 bytes: a count beyond that is a lie.
  if (count > in.left() / 8) return fail(error, "record count " + std::to_string(count) + " past the end");
  for (uint32_t i = 0; i < count; ++i) {
    Record record;
    uint32_t length = 0;
    if (!in.i32(&record.id) || !in.u32(&length)) return fail(error, "short record " + std::to_string(i));
    if (!in.bytes(length, &record.data)) return fail(error, "record " + std::to_string(i) + " past the end");
    image->records.push_back(record);
  }
  if (!in.u32(&image->endWord)) return fail(error, "no end word");
  if (image->endWord != EndWord) return fail(error, "no SEND end word");
  if (in.left() != 0) return fail(error, std::to_string(in.left()) + " bytes after SEND");
  return true;
}

std::vector<uint8_t> encodeSettings(const Settings& s) {
  std::vector<uint8_t> out;
  put32(out, static_cast<uint32_t>(s.version));
  for (bool flag : {s.effects, s.music, s.vibration, s.marker, s.stereo}) out.push_back(flag ? 1 : 0);
  put32(out, static_cast<uint32_t>(s.depth));
  // Any version but 45 gets the two tail flags: 45 gives 4 + 5 + 4 = 13 bytes, others 15. An
  // unknown version can therefore be written, though decodeSettings refuses it.
  if (s.version != 45) {
    out.push_back(s.swap ? 1 : 0);
    out.push_back(s.sound3d ? 1 : 0);
  }
  return out;
}

bool decodeSettings(const std::vector<uint8_t>& bytes, Settings* s, std::string* error) {
  Reader in(bytes);
  *s = Settings();
  if (!in.i32(&s->version)) return fail(error, "no version");
  // The version decides the length of the record, so an unknown one is refused before more is
  // read.
  if (s->version != 53 && s->version != 45) return fail(error, "version " + std::to_string(s->version));
  // The order of these pointers is the byte order in the record and must match the list in
  // encodeSettings.
  bool* flags[] = {&s->effects, &s->music, &s->vibration, &s->marker, &s->stereo};
  for (bool* flag : flags) {
    uint8_t b = 0;
    if (!in.u8(&b)) return fail(error, "short flags");
    *flag = b != 0;
  }
  if (!in.i32(&s->depth)) return fail(error, "no depth");
  // For version 45 swap and sound3d keep the defaults set by the reset above. Bytes after the last
  // field are not refused.
  if (s->version == 53) {
    uint8_t swap = 0;
    uint8_t sound = 0;
    if (!in.u8(&swap) || !in.u8(&sound)) return fail(error, "short version-53 tail");
    s->swap = swap != 0;
    s->sound3d = sound != 0;
  }
  return true;
}

std::vector<uint8_t> encodeSavedGame(const SavedGame& g) {
  std::vector<uint8_t> out;
  put32(out, static_cast<uint32_t>(g.version));
  put32(out, static_cast<uint32_t>(g.level));
  put32(out, static_cast<uint32_t>(g.mode));
  // The count includes the closing 0: PLAYER has 6 characters and is stored as 00 07, the six
  // letters and 00.
  const std::size_t n = g.name.size() + 1;
  out.push_back(static_cast<uint8_t>(n >> 8));
  out.push_back(static_cast<uint8_t>(n));
  out.insert(out.end(), g.name.begin(), g.name.end());
  out.push_back(0);
  for (int32_t p : g.progress) put32(out, static_cast<uint32_t>(p));
  out.insert(out.end(), g.menus.begin(), g.menus.end());
  put32(out, static_cast<uint32_t>(g.uniqueId));
  return out;
}

bool decodeSavedGame(const std::vector<uint8_t>& bytes, SavedGame* g, std::string* error) {
  Reader in(bytes);
  *g = SavedGame();
  uint8_t hi = 0;
  uint8_t lo = 0;
  if (!in.i32(&g->version) || !in.i32(&g->level) || !in.i32(&g->mode) || !in.u8(&hi) || !in.u8(&lo))
    return fail(error, "short head");
  const std::size_t n = (std::size_t{hi} << 8) | lo;
  std::vector<uint8_t> name;
  // The test for n == 0 must come first, since back() on an empty vector is undefined. The last
  // counted byte has to be the closing 0, which is then left out of g->name.
  if (n == 0 || !in.bytes(n, &name) || name.back() != 0) return fail(error, "bad name");
  g->name.assign(name.begin(), name.end() - 1);
  for (int32_t& p : g->progress)
    if (!in.i32(&p)) return fail(error, "short progress");
  // The menus have no length of their own: they are what lies between the progress numbers and the
  // last 4 bytes. With 10 bytes left, 6 go to the menus and 4 to the id. This check keeps left() -
  // 4 from wrapping and makes both reads below succeed.
  if (in.left() < 4) return fail(error, "no unique id");
  in.bytes(in.left() - 4, &g->menus);
  in.i32(&g->uniqueId);
  return true;
}

// Handles one line at a time and keeps records in line order. Items are applied left to right, so
// a repeated key overrides the earlier one. The first bad item ends the run with its line number.
bool parseText(const std::string& text, StoreImage* image, std::string* error) {
  *image = StoreImage();
  bool lastGiven = false;
  std::istringstream lines(text);
  std::string line;
  int lineNumber = 0;
  while (std::getline(lines, line)) {
    ++lineNumber;
    const std::string where = "line " + std::to_string(lineNumber) + ": ";
    // Cuts at the first '#' wherever it stands, so a text= or name= value cannot hold one. It
    // cannot hold a blank either, as items are split at blanks.
    if (const std::size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string kind;
    if (!(words >> kind)) continue;
    Record record;
    Settings settings;
    SavedGame game;
    if (kind != "store") {
      std::string id;
      int64_t v = 0;
      if (!(words >> id) || !parseNumber(id, &v)) return fail(error, where + "record id expected");
      record.id = static_cast<int32_t>(v);
    }
    std::string word;
    while (words >> word) {
      const std::size_t eq = word.find('=');
      const std::string key = word.substr(0, eq);
      const std::string value = eq == std::string::npos ? "" : word.substr(eq + 1);
      int64_t n = 0;
      const bool numeric = parseNumber(value, &n);
      auto bad = [&]() { return fail(error, where + "bad item '" + word + "'"); };
      if (kind == "store") {
        if (!numeric) return bad();
        if (key == "last") {
          image->lastId = static_cast<int32_t>(n);
          lastGiven = true;
        } else if (key == "word") {
          image->storedWord = static_cast<int32_t>(n);
        } else if (key == "version") {
          image->version = static_cast<int32_t>(n);
        } else if (key == "time") {
          image->time = n;
        } else if (key == "count") {
          image->countField = static_cast<uint32_t>(n);
        } else if (key == "start") {
          image->startWord = static_cast<uint32_t>(n);
        } else if (key == "end") {
          image->endWord = static_cast<uint32_t>(n);
        } else {
          return bad();
        }
      } else if (kind == "record") {
        if (key == "hex") {
          if (!parseHex(value, &record.data)) return bad();
        } else if (key == "text") {
          record.data.assign(value.begin(), value.end());
        } else if (key == "zeros" && numeric && n >= 0) {
          // n >= 0 is tested above because the cast would turn -1 into a huge size; a negative
          // count ends up as a bad item instead.
          record.data.assign(static_cast<std::size_t>(n), 0);
        } else if (key == "length" && numeric) {
          record.lengthField = static_cast<uint32_t>(n);
        } else if (key != "empty") {
          return bad();
        }
      } else if (kind == "settings") {
        if (!numeric) return bad();
        if (key == "version")
          settings.version = static_cast<int32_t>(n);
        else if (key == "effects")
          settings.effects = n != 0;
        else if (key == "music")
          settings.music = n != 0;
        else if (key == "vibration")
          settings.vibration = n != 0;
        else if (key == "marker")
          settings.marker = n != 0;
        else if (key == "stereo")
          settings.stereo = n != 0;
        else if (key == "depth")
          settings.depth = static_cast<int32_t>(n);
        else if (key == "swap")
          settings.swap = n != 0;
        else if (key == "sound3d")
          settings.sound3d = n != 0;
        else
          return bad();
      } else if (kind == "saved") {
        if (key == "name") {
          game.name = value;
        } else if (key == "menus") {
          if (!parseHex(value, &game.menus)) return bad();
        } else if (key == "progress") {
          std::istringstream parts(value);
          std::string part;
          // Asks for one number per slot, so progress=1,2,3 fails at the fourth.
          for (int32_t& p : game.progress) {
            int64_t v = 0;
            if (!std::getline(parts, part, ',') || !parseNumber(part, &v)) return bad();
            p = static_cast<int32_t>(v);
          }
        } else if (!numeric) {
          return bad();
        } else if (key == "version") {
          game.version = static_cast<int32_t>(n);
        } else if (key == "level") {
          game.level = static_cast<int32_t>(n);
        } else if (key == "mode") {
          game.mode = static_cast<int32_t>(n);
        } else if (key == "uid") {
          game.uniqueId = static_cast<int32_t>(n);
        } else {
          return bad();
        }
      } else {
        return fail(error, where + "unknown item '" + kind + "'");
      }
    }
    // Encoded only after the whole line is read, so items may come in any order and those left out
    // keep the struct's defaults.
    if (kind == "settings") record.data = encodeSettings(settings);
    if (kind == "saved") record.data = encodeSavedGame(game);
    if (kind != "store") image->records.push_back(record);
  }
  // lastId starts at 0 here and is only raised: records 3 and 1 give 3, and a list of negative ids
  // leaves 0. An explicit last= is kept even when it is lower than an id.
  if (!lastGiven)
    for (const Record& record : image->records)
      if (record.id > image->lastId) image->lastId = record.id;
  return true;
}

// Lists records in stored order. An inner decoder that fails adds its reason to the listing and
// the loop goes on, so one odd record does not hide the rest.
std::string describe(const StoreImage& image) {
  std::ostringstream out;
  out << "store last=" << image.lastId << " word=" << image.storedWord << " version=" << image.version
      << " time=" << image.time << " records=" << image.records.size() << "\n";
  for (const Record& record : image.records) {
    out << "record " << record.id << " length=" << record.data.size();
    if (record.data.empty()) out << " empty";
    out << "\n";
    std::string why;
    if (record.id == 1 && !record.data.empty()) {
      Settings s;
      if (decodeSettings(record.data, &s, &why))
        out << "  settings version=" << s.version << " effects=" << s.effects << " music=" << s.music
            << " vibration=" << s.vibration << " marker=" << s.marker << " stereo=" << s.stereo << " depth=" << s.depth
            << " swap=" << s.swap << " sound3d=" << s.sound3d << "\n";
      else
        out << "  settings: " << why << "\n";
    } else if (record.id == 2 && record.data.size() >= 4) {
      // Each byte is widened to uint32_t before its shift, so that a top byte of 0x80 or more is
      // not shifted into the sign of an int. The size test above guarantees the four bytes; a
      // shorter record 2 is listed as hex.
      const int32_t version = static_cast<int32_t>((uint32_t{record.data[0]} << 24) | (uint32_t{record.data[1]} << 16) |
                                                   (uint32_t{record.data[2]} << 8) | record.data[3]);
      out << "  statistics version=" << version << "\n";
    } else if (record.id == 3 && !record.data.empty()) {
      SavedGame g;
      if (decodeSavedGame(record.data, &g, &why))
        out << "  saved version=" << g.version << " level=" << g.level << " mode=" << g.mode << " name=" << g.name
            << " progress=" << g.progress[0] << "," << g.progress[1] << "," << g.progress[2] << "," << g.progress[3]
            << " menus=" << hex(g.menus) << " uid=" << g.uniqueId << "\n";
      else
        out << "  saved: " << why << "\n";
    } else if (!record.data.empty()) {
      out << "  hex=" << hex(record.data) << "\n";
    }
  }
  return out.str();
}

}  // namespace rms
