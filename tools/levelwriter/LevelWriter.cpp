/*
 * Compiles a text description of a level into its little-endian binary image, driven by a table of
 * record kinds and their fields. Writer::run parses the lines into records, gives every record its
 * offset, and only then emits values, so a line may refer to a label defined further down. Records
 * come first in the image, in the order of the text; tables, arrays and strings are placed behind
 * them while emitting. The first error met is kept with its line number and ends the run.
 * describeKinds prints the same table as a summary of the accepted names.
 */
#include "LevelWriter.h"

#include "LangWriter.h"

#include <cstring>
#include <set>
#include <sstream>

namespace levelwriter {
namespace {

// Decides how a value is parsed and how much room it takes. References and strings are one word
// holding an offset, or -1 for null; lists are two words, a count and the offset of an array; a
// Table is one word leading to an array of such pairs. Items of an OwnedList or a Table may be
// reached from one owner only, while Shared and Typed references may repeat.
enum class F { Int, Float, String, Shared, Owned, Typed, Converted, OwnedList, TypedList, StringList, WordList, Table };

// One named field of a record. The offset counts bytes from the start of the record, and several
// fields may share one when the record's type decides which of them applies.
struct Field {
  const char* name;
  F type;
  int32_t offset;
  // For references and lists: the kind they lead to. For tables: the number
  // of pairs (the field name is then a prefix followed by the pair index).
  const char* target = nullptr;
  // The index is a single digit in the text, so it must stay at ten or below.
  int32_t pairs = 0;
  // Named values the field takes (type codes).
  const char* const* codes = nullptr;
};

// In these arrays the position of a name is the number written, so MARKER is 3; reordering one
// changes the output. The closing nullptr ends the scan in parseInt.
const char* const BehaviourCodes[] = {"NONE", "OCTOPUS", "TREE", "MARKER", "DRAGON", "GRAVE", "MEMPLATE", nullptr};
const char* const AnimCodes[] = {"IDLE", "MOVING", "SHOOTING", "ATTACKING", "INJURED", "DYING", "TERMINAL", nullptr};
const char* const RouteCodes[] = {"INITIAL", "NORMAL", "INJURED", "DEAD", nullptr};
const char* const EntityCodes[] = {"OBJECT", "MODEL", "PLACEHOLDERS", nullptr};
const char* const EmitterCodes[] = {"LOOP", "RANDOM", nullptr};
const char* const FlockCodes[] = {"BUTTERFLIES", "GHOSTS", "FLIES", nullptr};

// Describes one record kind: its name in the text, its size and its fields. typeField is the
// offset of the word that holds the type code, or -1 when the kind has none.
struct Kind {
  const char* name;
  // Typed records keep word 0 for their class and the flag at 4.
  bool typed;
  // Size in bytes for type codes not listed in sizeByType.
  int32_t size;
  std::vector<Field> fields;
  // The size for a type code, when it depends on one: {code, size}.
  int32_t typeField = -1;
  // A behaviour, for instance, takes 12 bytes, but 16 with type 3 and 20 with type 5. Fields
  // beyond the chosen size are refused for that record.
  std::vector<std::pair<int32_t, int32_t>> sizeByType = {};
};

// The table is built on the first call and lives until the program ends, so the Kind pointers kept
// in records stay valid. Fields sharing an offset are intended: offset 28 of an entity is an
// object reference, an effect number or the count of a placeholder list, depending on its type.
const std::vector<Kind>& kinds() {
  static const std::vector<Kind> table = {
      {"level",
       false,
       128,
       {{"behaviour", F::Shared, 4, "behaviour"},
        {"flock", F::Shared, 8, "flock"},
        {"scene", F::String, 12},
        {"texture1", F::String, 16},
        {"texture2", F::String, 20},
        {"briefing1", F::Shared, 24, "briefing"},
        {"briefing2", F::Shared, 28, "briefing"},
        {"fill", F::Int, 32},
        {"fill_colour", F::Int, 36},
        {"fog", F::Int, 40},
        {"fog_colour", F::Int, 44},
        {"fog_near", F::Int, 48},
        {"rate", F::Int, 52},
        {"music", F::Int, 56},
        {"music_off", F::Int, 60},
        {"reverb", F::Int, 64},
        {"chase_distance", F::Float, 68},
        {"chase_range", F::Float, 72},
        {"fog_far", F::Int, 76},
        {"objects", F::OwnedList, 80, "object"},
        {"bullets", F::OwnedList, 88, "object"},
        {"effects", F::OwnedList, 96, "effect"},
        {"emitters", F::OwnedList, 104, "emitter"},
        {"pool", F::Int, 112},
        {"bullet_pool", F::Int, 116},
        {"script", F::Shared, 120, "script"},
        {"board", F::Shared, 124, "board"}}},
      {"object",
       false,
       52,
       {{"name", F::String, 4},
        {"behaviour", F::Shared, 8, "behaviour"},
        {"type", F::Shared, 12, "objecttype"},
        {"routes", F::Table, 16, "route", 4},
        {"placeholders", F::StringList, 20},
        {"indicator", F::Int, 28},
        {"bonus_stage", F::Int, 32},
        {"silent", F::Int, 36}}},
      {"behaviour",
       true,
       12,
       {{"type", F::Int, 8, nullptr, 0, BehaviourCodes},
        {"show_life", F::Typed, 12, "object"},
        {"model", F::String, 16}},
       8,
       {{3, 16}, {5, 20}}},
      {"objecttype",
       false,
       116,
       {{"name", F::String, 4},
        {"behaviour", F::Int, 8, nullptr, 0, BehaviourCodes},
        {"sound", F::Shared, 12, "sound"},
        {"vis_effect", F::Int, 20},
        {"hitpoints", F::Int, 24},
        {"meshes", F::OwnedList, 28, "mesh"},
        {"frozen_texture", F::String, 36},
        {"frozen_first", F::Int, 40},
        {"frozen_frames", F::Int, 44},
        {"frozen_mesh", F::Int, 48},
        {"sound_first", F::Int, 52},
        {"sound_last", F::Int, 56},
        {"level_node", F::String, 60},
        {"rate", F::Int, 64},
        {"indicator", F::Int, 84},
        {"single", F::Int, 88},
        {"collision", F::Int, 92},
        {"anims", F::Table, 96, "anim", 7},
        {"direction", F::Int, 100},
        {"aims", F::OwnedList, 104, "aim"},
        {"drop_on_change", F::Int, 16},
        {"attach_start", F::Int, 72},
        {"attach_frames", F::Int, 76},
        {"attach_upright", F::Int, 80},
        {"aim_priority", F::Float, 112}}},
      {"sound",
       false,
       20,
       {{"first", F::Int, 4}, {"last", F::Int, 8}, {"pause_min", F::Int, 12}, {"pause_max", F::Int, 16}}},
      {"mesh",
       false,
       28,
       {{"scene", F::String, 4},
        {"texture1", F::String, 8},
        {"texture2", F::String, 12},
        {"min_hitpoints", F::Int, 16}}},
      {"aim",
       false,
       60,
       {{"name", F::String, 4},
        {"lethal", F::Int, 8},
        {"kind", F::Int, 12},
        {"radius", F::Float, 16},
        {"damage", F::Int, 20},
        {"points", F::Int, 24},
        {"streak", F::Int, 28},
        {"plain", F::Int, 32},
        {"stick", F::Int, 36},
        {"sound_first", F::Int, 40},
        {"sound_last", F::Int, 44},
        {"effect", F::Int, 48}}},
      {"anim",
       true,
       168,
       {{"name", F::String, 8},        {"mesh", F::Int, 12},
        {"sound_first", F::Int, 16},   {"sound_last", F::Int, 20},
        {"loop", F::Int, 24},          {"vibe_first", F::Int, 28},
        {"vibe_last", F::Int, 32},     {"targetable", F::Int, 48},
        {"start", F::Int, 56},         {"frames", F::Int, 60},
        {"speed", F::Float, 64},       {"bonus_points", F::Int, 68},
        {"index", F::Int, 104},        {"type", F::Int, 112, nullptr, 0, AnimCodes},
        {"code", F::Int, 116},         {"bullet", F::Shared, 124, "objecttype"},
        {"gun", F::String, 128},       {"gravity", F::Float, 132},
        {"hspeed", F::Float, 136},     {"linger", F::Int, 140},
        {"upright", F::Int, 36},       {"blend", F::Int, 40},
        {"reverse", F::Int, 44},       {"trigger", F::Int, 52},
        {"path_speed", F::Float, 100}, {"target_x", F::Float, 116},
        {"target_y", F::Float, 120},   {"target_z", F::Float, 124},
        {"max_scale", F::Float, 144},  {"shot1", F::Int, 148},
        {"shot2", F::Int, 152},        {"land_start", F::Int, 148},
        {"land_frames", F::Int, 152},  {"impact", F::Int, 156},
        {"radius", F::Float, 160},     {"keep_attacking", F::Int, 164}},
       112},
      {"route",
       true,
       44,
       {{"name", F::String, 8},
        {"steps", F::OwnedList, 12, "step"},
        {"condition", F::Shared, 20, "condition"},
        {"probability", F::Int, 24},
        {"index", F::Int, 28},
        {"type", F::Int, 36, nullptr, 0, RouteCodes},
        {"damage", F::Int, 40},
        {"entry", F::TypedList, 44, "step"},
        {"aims", F::TypedList, 52, "aim"}},
       36,
       {{2, 60}}},
      {"step",
       true,
       44,
       {{"anims", F::TypedList, 8, "anim"},
        {"flag1", F::Int, 16},
        {"flag2", F::Int, 20},
        {"uninterruptible", F::Int, 24},
        {"injurable", F::Int, 28},
        {"repeat", F::Int, 32},
        {"type", F::Int, 40, nullptr, 0, AnimCodes},
        {"placeholders", F::WordList, 44},
        {"forward", F::Int, 52},
        {"ph_flag", F::Int, 56}},
       40,
       {{1, 60}}},
      {"condition", false, 20, {{"required", F::TypedList, 4, "flag"}, {"forbidden", F::TypedList, 12, "flag"}}},
      {"script",
       false,
       24,
       {{"groups", F::OwnedList, 4, "group"},
        {"flags", F::OwnedList, 12, "flag"},
        {"win", F::Shared, 20, "condition"}}},
      {"group",
       false,
       52,
       {{"name", F::String, 4},
        {"timer", F::Int, 8},
        {"one_by_one", F::Int, 12},
        {"infinity", F::Shared, 16, "infinity"},
        {"progress", F::Int, 20},
        {"entities", F::OwnedList, 24, "entity"},
        {"cinematic", F::String, 32},
        {"prerequisites", F::TypedList, 36, "group"}}},
      {"infinity", false, 16, {{"min", F::Int, 4}, {"max", F::Int, 8}, {"reach", F::Int, 12}}},
      {"entity",
       true,
       32,
       {{"delay_min", F::Int, 8},
        {"delay_max", F::Int, 12},
        {"type", F::Int, 24, nullptr, 0, EntityCodes},
        {"object", F::Typed, 28, "object"},
        {"effect", F::Int, 28},
        {"placeholder", F::String, 32},
        {"x", F::Float, 36},
        {"y", F::Float, 40},
        {"z", F::Float, 44},
        {"sound_first", F::Int, 52},
        {"sound_last", F::Int, 56},
        {"placeholders", F::OwnedList, 28, "splaceholder"},
        {"objects", F::TypedList, 36, "object"}},
       24,
       {{1, 60}, {2, 44}}},
      {"splaceholder", false, 20, {{"alias", F::String, 4}, {"node", F::String, 8}}},
      {"flag", false, 28, {{"name", F::String, 4}, {"initial", F::Int, 8}, {"items", F::TypedList, 12, "group"}}},
      {"effect",
       false,
       48,
       {{"placeholder", F::String, 4},
        {"scene", F::String, 8},
        {"texture1", F::String, 12},
        {"texture2", F::String, 16},
        {"vis_effect", F::Int, 20},
        {"condition", F::Shared, 24, "condition"},
        {"sound_first", F::Int, 28},
        {"sound_last", F::Int, 32},
        {"sound_frame", F::Int, 36}}},
      {"emitter",
       true,
       32,
       {{"placeholder", F::String, 8},
        {"type", F::Int, 20, nullptr, 0, EmitterCodes},
        {"sound", F::Int, 24},
        {"sound_last", F::Int, 28},
        {"pause_min", F::Int, 32},
        {"pause_max", F::Int, 36}},
       20,
       {{1, 40}}},
      {"flock",
       false,
       20,
       {{"type", F::Int, 4, nullptr, 0, FlockCodes}, {"members", F::Int, 8}, {"paths", F::OwnedList, 12, "flockpath"}}},
      {"flockpath", false, 20, {{"start", F::String, 4}, {"end", F::String, 8}}},
      {"board", false, 12, {{"placeholder", F::String, 4}, {"size", F::Float, 8}}},
      {"briefing", false, 24, {{"layout", F::String, 4}, {"rate", F::Int, 12}, {"pages", F::OwnedList, 16, "page"}}},
      {"page",
       false,
       36,
       {{"first", F::Int, 4},
        {"last", F::Int, 8},
        {"objects", F::OwnedList, 12, "bobject"},
        {"bubbles", F::OwnedList, 20, "bubble"}}},
      {"bubble",
       false,
       28,
       {{"kind", F::Int, 4}, {"placeholder", F::String, 8}, {"frame", F::Int, 12}, {"text", F::Int, 16}}},
      {"bobject",
       false,
       40,
       {{"actor", F::Shared, 4, "actor"},
        {"placeholder", F::String, 8},
        {"anims", F::OwnedList, 12, "banim"},
        {"idles", F::OwnedList, 20, "bidle"},
        {"particles_stop", F::Int, 28}}},
      {"actor",
       false,
       32,
       {{"name", F::String, 4},
        {"rate", F::Int, 8},
        {"model", F::String, 12},
        {"texture", F::String, 16},
        {"parts", F::OwnedList, 20, "actorpart"},
        {"particle", F::Int, 28}}},
      {"actorpart", false, 24, {{"name", F::String, 4}, {"first", F::Int, 8}, {"length", F::Int, 12}}},
      {"banim", false, 20, {{"name", F::String, 4}, {"last", F::Int, 8}}},
      {"bidle", false, 20, {{"name", F::String, 4}, {"weight", F::Int, 8}}},
  };
  return table;
}

// Gives nullptr for an unknown name, which parse reports with the line.
const Kind* findKind(const std::string& name) {
  for (const Kind& k : kinds())
    if (name == k.name) return &k;
  return nullptr;
}

struct Value {
  std::string text;
};

// One line of the text. parse fills in the kind, label and raw values; layout adds the offset and
// size that emit relies on.
struct Record {
  const Kind* kind;
  // Kept without the leading '@'; empty for a record that has no label.
  std::string label;
  int line;
  // field text by field name, in order of the line
  std::vector<std::pair<std::string, std::string>> values;
  int32_t offset = 0;
  // The size of this very record, after its type code and any raw words have been taken into
  // account.
  int32_t size = 0;
};

// Splits at spaces outside quotes.
bool tokenize(const std::string& line, std::vector<std::string>* out, std::string* error) {
  // Quotes and escapes are left in the tokens, since splitList and parseString still need them.
  // Text after an unquoted '#' is dropped, even in the middle of a token: fill=1#x yields fill=1.
  std::string current;
  bool quoted = false;
  bool any = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      current.push_back(c);
      // The character after a backslash is copied unseen, so an escaped quote does not close the
      // string.
      if (c == '\\' && i + 1 < line.size()) {
        current.push_back(line[++i]);
      } else if (c == '"') {
        quoted = false;
      }
    } else if (c == '#') {
      break;
    } else if (c == ' ' || c == '\t' || c == '\r') {
      // Runs of blanks produce no empty tokens.
      if (any) out->push_back(current);
      current.clear();
      any = false;
    } else {
      current.push_back(c);
      any = true;
      // A quote may open inside a token, which keeps name="two words" in one piece.
      if (c == '"') quoted = true;
    }
  }
  if (quoted) {
    *error = "unterminated string";
    return false;
  }
  if (any) out->push_back(current);
  return true;
}

// Splits a list value at commas outside quotes.
std::vector<std::string> splitList(const std::string& text) {
  // Empty text gives no items, so "objects=" is an empty list. A trailing comma gives an empty
  // last item, which every item parser then refuses.
  std::vector<std::string> items;
  if (text.empty()) return items;
  std::string current;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // An escaped quote must not toggle the quoted state, or a comma after it would split the
    // string.
    if (quoted && c == '\\' && i + 1 < text.size()) {
      current.push_back(c);
      current.push_back(text[++i]);
      continue;
    }
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) {
      items.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  items.push_back(current);
  return items;
}

// Level strings end with a zero unit, so none may hold one.
bool decodeUtf8(const std::string& text, std::u16string* out) {
  // Units are appended to out, so only the newly added ones are searched for zeros.
  const std::size_t before = out->size();
  // The namespace has to be spelled out; the bare name would call this function itself.
  if (!langwriter::decodeUtf8(text, out)) return false;
  for (std::size_t i = before; i < out->size(); ++i)
    if ((*out)[i] == 0) return false;
  return true;
}

// Takes a token with its quotes. After a backslash, n gives a line feed and any other character
// stands for itself, which covers quotes and backslashes.
bool parseString(const std::string& token, std::u16string* out) {
  if (token.size() < 2 || token.front() != '"' || token.back() != '"') return false;
  std::string raw;
  for (std::size_t i = 1; i + 1 < token.size(); ++i) {
    char c = token[i];
    if (c == '\\') {
      // The escaped character must come before the closing quote. In "a\" the final quote is the
      // escaped one, so the string has no end and is refused.
      if (i + 2 >= token.size()) return false;
      c = token[++i];
      if (c == 'n') c = '\n';
    }
    raw.push_back(c);
  }
  return decodeUtf8(raw, out);
}

// Code names are tried first, then numbers. Without codes, pass nullptr.
bool parseInt(const std::string& text, const char* const* codes, int32_t* out) {
  if (codes != nullptr)
    for (int32_t i = 0; codes[i] != nullptr; ++i)
      if (text == codes[i]) {
        *out = i;
        return true;
      }
  if (text.empty()) return false;
  char* end = nullptr;
  // Base 0 takes the notation from the prefix: 0x10 is 16, and a leading zero means octal, so 010
  // is 8.
  const long long v = std::strtoll(text.c_str(), &end, 0);
  // The whole text must be used up. The range spans signed and unsigned words, so 0xFFFFFFFF and
  // -1 both give the same bits.
  if (*end != 0 || v < INT32_MIN || v > UINT32_MAX) return false;
  *out = static_cast<int32_t>(static_cast<uint32_t>(v));
  return true;
}

bool parseFloat(const std::string& text, int32_t* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const float f = std::strtof(text.c_str(), &end);
  if (*end != 0) return false;
  std::memcpy(out, &f, 4);
  return true;
}

// Holds the state of one conversion. The steps must run as parse, layout, emit: emit needs the
// offsets from layout, which needs all records from parse. Nothing is reset between runs, so each
// text needs a fresh Writer.
class Writer {
 public:
  bool run(const std::string& text, LevelImage* image, std::string* error) {
    if (!parse(text)) return failed(error);
    // The first record gets offset 0, and LevelVerifier.cpp reads the level's fields from there.
    if (records.empty() || records[0].kind->name != std::string("level")) {
      err(records.empty() ? 0 : records[0].line, "the first record must be the level");
      return failed(error);
    }
    if (!layout() || !emit()) return failed(error);
    // The image is touched only after every step has succeeded.
    image->bytes = std::move(bytes);
    for (const Record& r : records)
      if (!r.label.empty()) image->offsets[r.label] = r.offset;
    return true;
  }

 private:
  bool failed(std::string* error) {
    *error = message;
    return false;
  }
  // Keeps the first message, and returns false so that callers can report and leave in one
  // statement.
  bool err(int line, const std::string& what) {
    if (message.empty()) message = "line " + std::to_string(line) + ": " + what;
    return false;
  }

  // Collects the text of the fields without judging it. Field names, values and references are
  // checked in emit, when all labels are known.
  bool parse(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      ++number;
      std::vector<std::string> tokens;
      std::string problem;
      if (!tokenize(line, &tokens, &problem)) return err(number, problem);
      if (tokens.empty()) continue;
      Record r;
      r.kind = findKind(tokens[0]);
      r.line = number;
      if (r.kind == nullptr) return err(number, "unknown kind " + tokens[0]);
      std::size_t i = 1;
      // A label is recognised only right after the kind.
      if (i < tokens.size() && tokens[i][0] == '@') {
        r.label = tokens[i++].substr(1);
        if (r.label.empty() || labels.count(r.label) != 0) return err(number, "empty or repeated label");
        // Stores an index rather than a pointer, because records may move as the vector grows.
        labels[r.label] = records.size();
      }
      for (; i < tokens.size(); ++i) {
        // Splits at the first '=', so a value may contain more of them. The value may be empty,
        // the field name may not.
        const std::size_t eq = tokens[i].find('=');
        if (eq == std::string::npos || eq == 0) return err(number, "expected field=value: " + tokens[i]);
        r.values.emplace_back(tokens[i].substr(0, eq), tokens[i].substr(eq + 1));
      }
      records.push_back(std::move(r));
    }
    return true;
  }

  // The field a name stands for; table fields end in their pair index.
  const Field* field(const Kind& kind, const std::string& name, int32_t* pair) const {
    for (const Field& f : kind.fields) {
      if (f.type == F::Table) {
        const std::size_t n = std::strlen(f.name);
        // With four pairs, routes0 to routes3 match and routes4 does not. pair is written for
        // table fields only.
        if (name.size() == n + 1 && name.compare(0, n, f.name) == 0 && name[n] >= '0' && name[n] < '0' + f.pairs) {
          *pair = name[n] - '0';
          return &f;
        }
      } else if (name == f.name) {
        return &f;
      }
    }
    return nullptr;
  }

  // Gives -1 for kinds without a type word and 0 when the record names no type. It works on the
  // text alone, so layout can use it before anything has been written.
  int32_t typeOf(const Record& r) const {
    if (r.kind->typeField < 0) return -1;
    for (const auto& [name, value] : r.values) {
      int32_t pair = 0;
      const Field* f = field(*r.kind, name, &pair);
      int32_t v = 0;
      if (f != nullptr && f->offset == r.kind->typeField && f->type == F::Int && parseInt(value, f->codes, &v))
        return v;
    }
    return 0;
  }

  // Reserves room at the end of the image and rounds the size up to a multiple of four: 10 bytes
  // take 12. That keeps every offset word-aligned, as the verifier's ref demands. The bytes
  // themselves are not touched here.
  int32_t allocate(int32_t size) {
    const int32_t at = end;
    end += (size + 3) / 4 * 4;
    return at;
  }

  // Fixes the size and offset of all records before emit adds anything behind them. A size can't
  // change later, because the next record starts right after it.
  bool layout() {
    for (Record& r : records) {
      r.size = r.kind->size;
      const int32_t type = typeOf(r);
      // A route of type 2 gets 60 bytes here instead of 44.
      for (const auto& [code, size] : r.kind->sizeByType)
        if (type == code) r.size = size;
      // Raw words may lie past the named fields.
      for (const auto& [name, value] : r.values) {
        int32_t at = 0;
        // A raw word is one of the letters w, f, s or r and a byte offset divisible by four. w64
        // in a sound record, normally 20 bytes, grows it to 68. Names such as scene start with a
        // raw letter too, but the rest is not a number.
        if (name.size() > 1 && std::strchr("wfsr", name[0]) != nullptr && parseInt(name.substr(1), nullptr, &at) &&
            at >= 0 && at % 4 == 0)
          r.size = std::max(r.size, at + 4);
      }
      r.offset = allocate(r.size);
    }
    return true;
  }

  // Writes one little-endian word and grows the buffer when needed, since allocate moves only the
  // end mark.
  void put(int32_t at, int32_t value) {
    if (static_cast<std::size_t>(at) + 4 > bytes.size()) bytes.resize(static_cast<std::size_t>(at) + 4, 0);
    for (int i = 0; i < 4; ++i)
      bytes[static_cast<std::size_t>(at + i)] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
  }

  // Equal strings are stored once and share an offset. The text is kept as little-endian units
  // with a closing zero, so "abc" takes (3 + 1) * 2 = 8 bytes.
  int32_t stringOffset(const std::u16string& s) {
    auto it = strings.find(s);
    if (it != strings.end()) return it->second;
    const int32_t at = allocate(static_cast<int32_t>((s.size() + 1) * 2));
    strings[s] = at;
    // Runs one step past the last unit in order to write the closing zero.
    for (std::size_t i = 0; i <= s.size(); ++i) {
      const char16_t c = i < s.size() ? s[i] : 0;
      if (static_cast<std::size_t>(at) + 2 * i + 2 > bytes.size())
        bytes.resize(static_cast<std::size_t>(at) + 2 * i + 2, 0);
      bytes[static_cast<std::size_t>(at) + 2 * i] = static_cast<uint8_t>(c);
      bytes[static_cast<std::size_t>(at) + 2 * i + 1] = static_cast<uint8_t>(c >> 8);
    }
    return at;
  }

  // The offset of a labelled record of kind `target`; -1 for null.
  bool reference(const Record& from, const std::string& text, const char* target, bool owned, int32_t* out) {
    // Handled before the label lookup, so null is never counted as owned.
    if (text == "null") {
      *out = -1;
      return true;
    }
    if (text.size() < 2 || text[0] != '@') return err(from.line, "expected @label or null: " + text);
    auto it = labels.find(text.substr(1));
    if (it == labels.end()) return err(from.line, "unknown label " + text);
    const Record& to = records[it->second];
    // A null target accepts any kind, which the raw r fields use.
    if (target != nullptr && to.kind->name != std::string(target))
      return err(from.line, text + " is a " + to.kind->name + ", expected a " + target);
    // Owners are counted over the whole level, so a mesh listed by two object types is reported at
    // the second one.
    if (owned && ++ownerCount[it->second] > 1) return err(from.line, text + " has one owner and is reached twice");
    *out = to.offset;
    return true;
  }

  // Writes the count and array offset at countAt, then the items. A pairIndex of zero or more is
  // the table list being filled; -1 means a plain list.
  bool list(const Record& r, const Field& f, const std::string& text, int32_t countAt, int32_t pairIndex) {
    const std::vector<std::string> items = splitList(text);
    const int32_t count = static_cast<int32_t>(items.size());
    put(countAt, count);
    // An empty list has count 0 and a null array, the same as a list left unset.
    if (count == 0) {
      put(countAt + 4, -1);
      return true;
    }
    // The whole array is reserved before its items are resolved, because a string item may
    // allocate room of its own and would otherwise land between the slots.
    const int32_t array = allocate(4 * count);
    put(countAt + 4, array);
    for (int32_t i = 0; i < count; ++i) {
      int32_t v = 0;
      const std::string& item = items[static_cast<std::size_t>(i)];
      switch (f.type) {
        case F::WordList:
          if (!parseInt(item, nullptr, &v)) return err(r.line, "not an integer: " + item);
          break;
        case F::StringList: {
          std::u16string s;
          if (!parseString(item, &s)) return err(r.line, "not a string: " + item);
          v = stringOffset(s);
          break;
        }
        default: {
          const bool owned = f.type == F::OwnedList || f.type == F::Table;
          if (!reference(r, item, f.target, owned, &v)) return false;
          // Null is valid in a single reference field but not as an item of a list.
          if (v == -1) return err(r.line, "a list holds null");
          // An item in a table must have the type of its list: anims2 takes only anims of type
          // SHOOTING. The label is known to exist here, as reference has just resolved it.
          if (pairIndex >= 0) {
            const Record& element = records[labels.at(item.substr(1))];
            if (typeOf(element) != pairIndex)
              return err(r.line, item + " sits in list " + std::to_string(pairIndex) + " but has type " +
                                     std::to_string(typeOf(element)));
          }
        }
      }
      put(array + 4 * i, v);
    }
    return true;
  }

  // Goes through each record in three steps: null defaults, empty tables, then the given values.
  // The order matters, because values overwrite the defaults and table lists are written into
  // tables that must already exist.
  bool emit() {
    // Numbers that a record does not set keep this zero.
    bytes.assign(static_cast<std::size_t>(end), 0);
    for (const Record& r : records) {
      // Every reference a record does not set is null, except where fields
      // of different types share an offset (their zero is the safe value).
      for (const Field& f : r.kind->fields) {
        int sharing = 0;
        // The field counts itself, so 1 means that it has the offset to itself.
        for (const Field& g : r.kind->fields) sharing += g.offset == f.offset ? 1 : 0;
        if (sharing > 1) continue;
        // A record whose type makes it shorter than its kind has no room
        // for the later fields: their null would overwrite what follows.
        if (f.type == F::String || f.type == F::Shared || f.type == F::Owned || f.type == F::Typed)
          if (f.offset + 4 <= r.size) put(r.offset + f.offset, -1);
        // A list's count stays 0 and its second word, the array offset, becomes null.
        if (f.type == F::OwnedList || f.type == F::TypedList || f.type == F::StringList || f.type == F::WordList)
          if (f.offset + 8 <= r.size) put(r.offset + f.offset + 4, -1);
      }
      // Tables are always there, empty until filled.
      std::map<int32_t, int32_t> tables;
      for (const Field& f : r.kind->fields)
        if (f.type == F::Table) {
          // Each pair takes eight bytes, so the four route lists need 32 and the seven anim lists
          // 56.
          const int32_t table = allocate(8 * f.pairs);
          for (int32_t p = 0; p < f.pairs; ++p) {
            put(table + 8 * p, 0);
            put(table + 8 * p + 4, -1);
          }
          put(r.offset + f.offset, table);
          // Keyed by field offset, so that emitField can find the table again for each indexed
          // name.
          tables[f.offset] = table;
        }
      std::set<std::string> seen;
      for (const auto& [name, value] : r.values) {
        // Only equal names clash. A raw word and a named field may cover the same place, and the
        // later one on the line then wins.
        if (!seen.insert(name).second) return err(r.line, "field given twice: " + name);
        if (!emitField(r, name, value, tables)) return false;
      }
    }
    // The last string may end short of its rounded size: "ab" writes 6 of its 8 bytes. This pads
    // the image to the reserved end.
    bytes.resize(static_cast<std::size_t>(end), 0);
    return true;
  }

  // Named fields are tried first. A name the kind does not know is then read as a raw word, a
  // letter and a byte offset, which bypasses the checks of kind and type.
  bool emitField(const Record& r, const std::string& name, const std::string& value,
                 const std::map<int32_t, int32_t>& tables) {
    int32_t pair = -1;
    const Field* f = field(*r.kind, name, &pair);
    if (f == nullptr) {
      int32_t at = 0;
      // layout has already widened the record for raw words, so an offset beyond the size belongs
      // to a name that is not one.
      if (name.size() < 2 || !parseInt(name.substr(1), nullptr, &at) || at < 0 || at % 4 != 0 || at + 4 > r.size)
        return err(r.line, std::string("unknown field ") + name + " of " + r.kind->name);
      int32_t v = 0;
      std::u16string s;
      // The letter picks the parser: w an integer, f a float, s a string or null, r a reference to
      // a record of any kind.
      switch (name[0]) {
        case 'w':
          if (!parseInt(value, nullptr, &v)) return err(r.line, "not an integer: " + value);
          break;
        case 'f':
          if (!parseFloat(value, &v)) return err(r.line, "not a number: " + value);
          break;
        case 's':
          if (value == "null") {
            v = -1;
          } else {
            if (!parseString(value, &s)) return err(r.line, "not a string: " + value);
            v = stringOffset(s);
          }
          break;
        case 'r':
          // Raw references are not counted as owners, so they may point to a record that a list
          // already owns.
          if (!reference(r, value, nullptr, false, &v)) return false;
          break;
        default: return err(r.line, "unknown field " + name);
      }
      put(r.offset + at, v);
      return true;
    }
    // The record's type decides its size: an entity of type OBJECT has 32 bytes, so placeholder at
    // offset 32 is refused.
    if (f->offset + 4 > r.size) return err(r.line, name + " does not belong to a record of this type");
    const int32_t at = r.offset + f->offset;
    int32_t v = 0;
    switch (f->type) {
      case F::Int:
        if (!parseInt(value, f->codes, &v)) return err(r.line, "not an integer: " + value);
        put(at, v);
        return true;
      case F::Float:
        if (!parseFloat(value, &v)) return err(r.line, "not a number: " + value);
        put(at, v);
        return true;
      case F::String: {
        if (value == "null") {
          put(at, -1);
          return true;
        }
        std::u16string s;
        if (!parseString(value, &s)) return err(r.line, "not a string: " + value);
        put(at, stringOffset(s));
        return true;
      }
      case F::Shared:
      case F::Owned:
      case F::Typed:
      case F::Converted:
        // Of these four types, just Owned takes part in the count of owners.
        if (!reference(r, value, f->target, f->type == F::Owned, &v)) return false;
        put(at, v);
        return true;
      // For anims2 the pair starts 16 bytes into the table, and the index goes along so that list
      // can compare types.
      case F::Table: return list(r, *f, value, tables.at(f->offset) + 8 * pair, pair);
      default:
        // A list needs two words. placeholders at 28 passes the one-word test in a 32-byte entity,
        // but its array offset would fall into the next record.
        if (f->offset + 8 > r.size) return err(r.line, name + " does not belong to a record of this type");
        return list(r, *f, value, at, -1);
    }
  }

  // Kept in text order, which is also the order of the records in the image.
  std::vector<Record> records;
  // Label to index in records.
  std::map<std::string, std::size_t> labels;
  // How many owning references have reached each record, by index; more than one is an error.
  std::map<std::size_t, int> ownerCount;
  // Offsets of the strings written so far, so that repeated texts are stored once.
  std::map<std::u16string, int32_t> strings;
  std::vector<uint8_t> bytes;
  // The next free offset. It may run ahead of the buffer's size until emit pads the buffer.
  int32_t end = 0;
  // The first error, or empty while there is none.
  std::string message;
};

}  // namespace

// A new Writer per call keeps labels, strings and offsets of one level out of the next.
bool writeLevel(const std::string& text, LevelImage* image, std::string* error) {
  Writer writer;
  return writer.run(text, image, error);
}

// Gives one line per kind: its name, then its fields. Table fields show their index range, such as
// routes0..3 for four pairs.
std::string describeKinds() {
  std::string out;
  for (const Kind& k : kinds()) {
    out += k.name;
    for (const Field& f : k.fields) {
      out += ' ';
      out += f.name;
      if (f.type == F::Table) out += "0.." + std::to_string(f.pairs - 1);
    }
    out += '\n';
  }
  return out;
}

}  // namespace levelwriter
