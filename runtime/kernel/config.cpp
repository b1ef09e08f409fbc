/*
 * Parses ICF text into a store of settings and answers lookups from it. A line can start a
 * section, set the condition that decides whether the following settings count, or give a setting,
 * so the parser carries its state from line to line in the store. Names are not kept: a setting is
 * found by the hash of its section continued with its key, and its value is text in a shared pool,
 * converted on each integer read. initConfig must have made the store before anything is read or
 * stored; terminateConfig frees it.
 */
#include "runtime/kernel/config.h"

#include <cstring>

#include "runtime/kernel/error_state.h"
#include "runtime/kernel/format_print.h"
#include "runtime/kernel/format_scan.h"
#include "runtime/kernel/os_memory.h"
#include "runtime/kernel/service_table.h"
#include "runtime/kernel/state_blocks.h"
#include "runtime/kernel/string_helpers.h"
#include "runtime/kernel/subsystems.h"

namespace k7r {

namespace {

constexpr uint32_t kHashSeed = 5381;
// Fields are read with a bound two above the limit so that a name one or two
// characters too long is seen and refused rather than cut short.
constexpr uint32_t kFieldRead = kConfigNameMax + 2;
constexpr uint32_t kDeviceValueMax = 893;

// Refers to the value by offset and not by pointer, because the pool can move when it grows. Names
// with equal hashes share one entry.
struct ConfigEntry {
  uint32_t nameHash;
  uint32_t valueOffset;  // start of the value string in the pool
};

// The pool holds NUL-terminated strings one after another, and entries with equal values share a
// string. A string stays until teardown, even when no entry refers to it any more. osName,
// className and label are borrowed pointers, set anew for each source.
struct ConfigStore {
  ConfigEntry* entries;
  uint32_t entryCount;
  uint32_t entryCapacity;
  char* pool;
  uint32_t poolLength;
  uint32_t poolCapacity;
  uint32_t currentSection;  // 0: no valid header in the current source
  uint8_t active;
  const char* osName;
  const char* className;
  int32_t identifier;
  const char* label;
  int32_t lineCount;
};

// State block 14 holds only the pointer to the store.
struct ConfigState {
  ConfigStore* store;
};
ConfigState configState;

bool isSpace(int c) { return c == ' ' || (c >= 9 && c <= 13); }

const char* skipSpace(const char* p) {
  while (isSpace(static_cast<unsigned char>(*p))) ++p;
  return p;
}

void trimTrailingSpace(char* text) {
  uint32_t length = stringLength(text);
  while (length > 0 && isSpace(static_cast<unsigned char>(text[length - 1]))) text[--length] = '\0';
}

bool running() { return isSubsystemInitialised(kSubsystemConfig) && configState.store != nullptr; }

// Capacity rule of both arrays: small arrays grow by two, larger ones by an
// eighth, so a store of a few hundred settings reallocates a few dozen times.
uint32_t grownCapacity(uint32_t needed, uint32_t oldCapacity) {
  // Starting empty, the first entry gives capacity 3, and filling up leads to 6, 9, 12, 15 and 18;
  // then 19 are needed and 18 / 8 adds 2, giving 21.
  return oldCapacity < 16 ? needed + 2 : needed + oldCapacity / 8;
}

// Returns the offset of value in the pool, appending it when absent; -1 when
// the pool cannot grow.
int64_t poolOffset(ConfigStore* store, const char* value) {
  // Compares whole strings from the start of the pool. With "1" and "on" stored the length is 5
  // and "on" is found at offset 2; "off" is appended at 5 and the length becomes 9.
  for (uint32_t offset = 0; offset < store->poolLength;) {
    const char* candidate = store->pool + offset;
    if (std::strcmp(candidate, value) == 0) return offset;
    offset += static_cast<uint32_t>(std::strlen(candidate)) + 1;
  }
  const uint32_t bytes = static_cast<uint32_t>(std::strlen(value)) + 1;
  const uint32_t needed = store->poolLength + bytes;
  if (needed > store->poolCapacity) {
    const uint32_t capacity = grownCapacity(needed, store->poolCapacity);
    char* grown = static_cast<char*>(k7rReallocOS(store->pool, capacity, true));
    if (grown == nullptr) return -1;
    store->pool = grown;
    store->poolCapacity = capacity;
  }
  std::memcpy(store->pool + store->poolLength, value, bytes);
  const uint32_t offset = store->poolLength;
  store->poolLength = needed;
  return offset;
}

ConfigEntry* findEntry(const ConfigStore* store, uint32_t hash) {
  for (uint32_t i = 0; i < store->entryCount; ++i) {
    if (store->entries[i].nameHash == hash) return &store->entries[i];
  }
  return nullptr;
}

// When an array cannot grow the setting is dropped (the failure was
// reported); the store stays consistent.
void storeConfigValue(ConfigStore* store, uint32_t hash, const char* value) {
  // The value enters the pool before an entry is made. If the entry array then cannot grow, the
  // string is merely unreferenced. An existing entry is pointed at the new value, which keeps each
  // hash unique in the array.
  const int64_t offset = poolOffset(store, value);
  if (offset < 0) return;
  if (ConfigEntry* entry = findEntry(store, hash)) {
    entry->valueOffset = static_cast<uint32_t>(offset);
    return;
  }
  if (store->entryCount == store->entryCapacity) {
    const uint32_t capacity = grownCapacity(store->entryCount + 1, store->entryCapacity);
    auto* grown = static_cast<ConfigEntry*>(
        k7rReallocOS(store->entries, capacity * static_cast<uint32_t>(sizeof(ConfigEntry)), true));
    if (grown == nullptr) return;
    store->entries = grown;
    store->entryCapacity = capacity;
  }
  store->entries[store->entryCount++] = {hash, static_cast<uint32_t>(offset)};
}

// The pointer leads into the pool and is good only until the pool grows, so callers convert or
// copy the text at once. The store must exist.
const char* lookupValue(uint32_t hash) {
  const ConfigEntry* entry = findEntry(configState.store, hash);
  return entry != nullptr ? configState.store->pool + entry->valueOffset : nullptr;
}

// Shared tail of the integer getters: hash lookup, conversion, errors.
int readIntByHash(uint32_t hash, int32_t* value) {
  if (!running()) return 1;
  if (value == nullptr) {
    setSubsystemError(kErrorIndexConfig, 1, 1);
    return 1;
  }
  const char* text = lookupValue(hash);
  if (text == nullptr) {
    setSubsystemError(kErrorIndexConfig, 4, 0);
    return 1;
  }
  if (!parseConfigInteger(text, value)) {
    setSubsystemError(kErrorIndexConfig, 6, 2);
    return 1;
  }
  return 0;
}

// Computed numbers are stored as text like any other setting, so the ordinary getters can read
// them. The longest 64-bit value has 20 characters with its sign, which fits the buffer together
// with the NUL.
void storeInK7r(const char* key, int64_t number) {
  char text[24];
  formatIntoBufferBounded(text, sizeof text, "%lld", static_cast<long long>(number));
  storeConfigValue(configState.store, configKeyHash("k7r", key), text);
}

// Runs before each source is parsed, so conditions there can test these keys and its own lines can
// replace them. A display of 854 by 480 is rounded to 960 by 480, giving 460800 against 409920
// exact; the products are computed in 64 bits.
void refreshScreenSizeKeys() {
  if (configState.store == nullptr) return;
  int32_t width = 0;
  int32_t height = 0;
  hostServices().getDisplaySize(&width, &height);
  const int64_t rounded = static_cast<int64_t>(roundUpScreenDimension(width)) * roundUpScreenDimension(height);
  const int64_t exact = static_cast<int64_t>(width) * height;
  storeInK7r("SCREENSIZE", rounded);
  storeInK7r("DispAreaQ", rounded);
  storeInK7r("SCREENSIZE_NQ", exact);
  storeInK7r("DispArea", exact);
}

// Copies characters not in stop (and not NUL) into out, at most limit of
// them plus a NUL; returns the count, the cursor moved past them.
uint32_t takeUntil(const char*& p, const char* stop, char* out, uint32_t limit) {
  // out needs room for limit + 1 characters. Reaching the limit can leave p inside the field,
  // which callers notice by the length or by the character at p.
  uint32_t n = 0;
  while (*p != '\0' && std::strchr(stop, *p) == nullptr && n < limit) out[n++] = *p++;
  out[n] = '\0';
  return n;
}

// "%i" at p (white space first); moves p past the number.
bool takeInteger(const char*& p, int32_t* value) {
  int consumed = 0;
  int read = 0;
  if (scanString(p, "%i%n", &read, &consumed) != 1) return false;
  *value = read;
  p += consumed;
  return true;
}

// "[S] K" at p: the section in brackets (1..127 characters) and a key that
// ends at white space, '+' or '*'.
bool takeSectionAndKey(const char*& p, char* section, char* key) {
  p = skipSpace(p);
  if (*p != '[') return false;
  ++p;
  // With the limit of 127, a name of 128 characters is read whole and one of 200 is cut at 129;
  // both lengths exceed the limit and are refused.
  const uint32_t sectionLength = takeUntil(p, "]", section, kFieldRead);
  if (sectionLength == 0 || sectionLength > kConfigNameMax || *p != ']') return false;
  ++p;
  p = skipSpace(p);
  const uint32_t keyLength = takeUntil(p, " \t\n\v\f\r+*", key, kFieldRead);
  return keyLength > 0 && keyLength <= kConfigNameMax;
}

// NotThisForm lets the caller take the text as a plain value, Ignored drops the whole line, and
// Stored means only that value holds the computed text; the caller still has to store it.
enum class Arithmetic { NotThisForm, Ignored, Stored };

// The three arithmetic forms over an existing setting. value receives the
// decimal text of m * v + n.
Arithmetic parseArithmetic(const char* p, char* value) {
  char section[kFieldRead + 1];
  char key[kFieldRead + 1];
  // The neutral values 1 and 0 let all forms share one formula. With K of section S at 5, "[S] K *
  // 3 + 2" and "2 + [S] K * 3" both give 17, and "[S] K + 2" gives 7.
  int32_t multiplier = 1;
  int32_t addend = 0;
  const char* cursor = skipSpace(p);
  if (*cursor == '[') {
    if (!takeSectionAndKey(cursor, section, key)) return Arithmetic::NotThisForm;
    cursor = skipSpace(cursor);
    if (*cursor == '+') {
      ++cursor;
      if (!takeInteger(cursor, &addend)) return Arithmetic::NotThisForm;
    } else if (*cursor == '*') {
      ++cursor;
      if (!takeInteger(cursor, &multiplier)) return Arithmetic::NotThisForm;
      const char* plus = skipSpace(cursor);
      if (*plus == '+') {
        cursor = plus + 1;
        if (!takeInteger(cursor, &addend)) return Arithmetic::Ignored;
      }
    } else {
      return Arithmetic::NotThisForm;
    }
  } else {
    // A plain number such as 42 also comes this way; no '+' follows, so it is left to the caller
    // as ordinary text.
    if (!takeInteger(cursor, &addend)) return Arithmetic::NotThisForm;
    cursor = skipSpace(cursor);
    if (*cursor != '+') return Arithmetic::NotThisForm;
    ++cursor;
    if (!takeSectionAndKey(cursor, section, key)) return Arithmetic::NotThisForm;
    const char* star = skipSpace(cursor);
    if (*star == '*') {
      cursor = star + 1;
      if (!takeInteger(cursor, &multiplier)) return Arithmetic::Ignored;
    }
  }
  if (*skipSpace(cursor) != '\0') return Arithmetic::Ignored;
  int32_t referenced = 0;
  // The referenced setting must already be in the store and read as an integer, so it has to come
  // before this line.
  if (readSectionConfigInt(section, key, &referenced) != 0) return Arithmetic::Ignored;
  // Unsigned arithmetic wraps where signed overflow would be undefined: 2147483647 + 1 becomes
  // -2147483648.
  const uint32_t result =
      static_cast<uint32_t>(multiplier) * static_cast<uint32_t>(referenced) + static_cast<uint32_t>(addend);
  formatIntoBufferBounded(value, kFieldRead + 1, "%d", static_cast<int32_t>(result));
  return Arithmetic::Stored;
}

// "\t" and "\n" become tab and new line; other backslashes stay.
void expandEscapes(char* text) {
  // Works in place, since out never gets ahead of in. Of two backslashes followed by t, the first
  // stays and the rest becomes a tab.
  char* out = text;
  for (const char* in = text; *in != '\0'; ++in) {
    if (in[0] == '\\' && (in[1] == 't' || in[1] == 'n')) {
      *out++ = in[1] == 't' ? '\t' : '\n';
      ++in;
    } else {
      *out++ = *in;
    }
  }
  *out = '\0';
}

// The key of a setting line: up to '=' or ' ', then optional white space
// and the '='. Returns the text after the '=' and its white space.
const char* takeKeyAndEquals(const char* line, char* key, uint32_t* keyLength) {
  // A key cannot contain a space: "a b = 1" finds b where '=' is needed and returns null. A tab
  // before the '=' ends up in the key, which is why the key is trimmed later.
  const char* p = line;
  *keyLength = takeUntil(p, "= ", key, kFieldRead);
  if (*keyLength == 0) return nullptr;
  p = skipSpace(p);
  if (*p != '=') return nullptr;
  return skipSpace(p + 1);
}

void parseIcfSetting(ConfigStore* store, const char* line) {
  char key[kFieldRead + 1];
  char value[kFieldRead + 1];
  uint32_t keyLength = 0;
  bool matched = false;

  // Quoted form: "#" and "//" inside the quotes belong to the value.
  if (const char* rest = takeKeyAndEquals(line, key, &keyLength); rest != nullptr && *rest == '"') {
    ++rest;
    const uint32_t valueLength = takeUntil(rest, "\"", value, kFieldRead);
    matched = valueLength > 0 && keyLength <= kConfigNameMax && valueLength <= kConfigNameMax;
  }

  if (!matched) {
    // The comment marks are cut from a copy because the line is const. Without quotes, "a//b" is
    // thus stored as "a".
    char cut[kIcfLineMax + 1];
    copyStringTruncated(cut, line, sizeof cut);
    if (char* hash = std::strchr(cut, '#')) *hash = '\0';
    if (char* slashes = std::strstr(cut, "//")) *slashes = '\0';
    const char* rest = takeKeyAndEquals(cut, key, &keyLength);
    if (rest == nullptr || keyLength > kConfigNameMax) return;
    switch (parseArithmetic(rest, value)) {
      case Arithmetic::Ignored: return;
      case Arithmetic::Stored: break;
      case Arithmetic::NotThisForm: {
        const uint32_t valueLength = takeUntil(rest, "", value, kFieldRead);
        if (valueLength == 0 || valueLength > kConfigNameMax) return;
        break;
      }
    }
  }

  trimTrailingSpace(key);
  trimTrailingSpace(value);
  expandEscapes(value);
  // Tested only after parsing, so lines under a false condition or without a valid section are
  // read but change no setting.
  if (!store->active || store->currentSection == 0) return;
  storeConfigValue(store, continueConfigHash(store->currentSection, key), value);
}

void upperCaseAscii(char* text) {
  for (; *text != '\0'; ++text) {
    if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
  }
}

// "[S] K op value" form; returns -1 when the text is not of this form.
int parseSettingCondition(ConfigStore* store, const char* p) {
  char section[kFieldRead + 1];
  char key[kFieldRead + 1];
  char op[3];
  char value[kFieldRead + 1];
  // Returns 0 when the condition was evaluated and 1 when the value to compare with is not a
  // number where one is needed. In "{[S] K >= 10}" the key ends at the space, the operator takes
  // at most two characters and the value ends at the brace.
  if (*p != '[') return -1;
  ++p;
  const uint32_t sectionLength = takeUntil(p, "]", section, kFieldRead);
  if (sectionLength == 0 || sectionLength > kConfigNameMax || *p != ']') return -1;
  p = skipSpace(p + 1);
  const uint32_t keyLength = takeUntil(p, " \t\n\v\f\r=<>!}", key, kFieldRead);
  if (keyLength == 0 || keyLength > kConfigNameMax) return -1;
  p = skipSpace(p);
  uint32_t n = 0;
  while (n < 2 && *p != '\0' && std::strchr("=<>!", *p) != nullptr) op[n++] = *p++;
  op[n] = '\0';
  if (n == 0) return -1;
  p = skipSpace(p);
  uint32_t valueLength = 0;
  if (*p == '"') {
    ++p;
    valueLength = takeUntil(p, "\"", value, kFieldRead);
  } else {
    valueLength = takeUntil(p, " \t\n\v\f\r}", value, kFieldRead);
  }
  if (valueLength == 0) return -1;

  // Missing or unreadable settings are part of the test, not errors.
  char setting[256];
  enterInternalUse();
  const int missing = readSectionConfig(section, key, setting);
  leaveInternalUse();
  // A missing setting makes every test false, "!=" included.
  if (missing != 0) {
    store->active = 0;
    return 0;
  }
  // Equality compares text without regard to case, while the ordering operators convert both sides
  // to integers. A setting "on" is therefore not == 1, yet it is >= 1.
  if (std::strcmp(op, "==") == 0) {
    store->active = compareStringNoCase(setting, value) == 0;
    return 0;
  }
  if (std::strcmp(op, "!=") == 0) {
    store->active = compareStringNoCase(setting, value) != 0;
    return 0;
  }
  int32_t left = 0;
  int32_t right = 0;
  if (!parseConfigInteger(setting, &left)) {
    store->active = 0;
    return 0;
  }
  if (!parseConfigInteger(value, &right)) {
    store->active = 0;
    return 1;
  }
  if (std::strcmp(op, "<") == 0)
    store->active = left < right;
  else if (std::strcmp(op, "<=") == 0)
    store->active = left <= right;
  else if (std::strcmp(op, ">") == 0)
    store->active = left > right;
  else if (std::strcmp(op, ">=") == 0)
    store->active = left >= right;
  else
    store->active = 0;
  return 0;
}

// The minor number counts only when the majors are equal. It is compared as an integer, so 5.10 is
// above 5.9.
int compareVersion(int32_t major, int32_t minor, int32_t wantMajor, int32_t wantMinor) {
  if (major != wantMajor) return major < wantMajor ? -1 : 1;
  if (minor != wantMinor) return minor < wantMinor ? -1 : 1;
  return 0;
}

bool osConditionHolds(const ConfigStore* store, const char* value) {
  // The major number sits in the upper 16 bits and the minor in the lower: 0x00050001 is 5.1.
  const int32_t version = hostServices().getDeviceProperty(13);
  const int32_t major = version >> 16;
  const int32_t minor = version & 0xFFFF;
  char name[33];
  int32_t wantMajor = 0;
  int32_t wantMinor = 0;
  if (scanString(value, "%32s == %d.%d", name, &wantMajor, &wantMinor) == 3) {
    return compareVersion(major, minor, wantMajor, wantMinor) == 0 && compareStringNoCase(name, store->osName) == 0;
  }
  // Pairs a scan format with the test for compareVersion's result. All three fields must be read,
  // so a text such as "X >= 5", without a minor number, fits no form and is compared as if it were
  // a name.
  struct Form {
    const char* format;
    bool (*holds)(int);
  };
  static const Form kForms[] = {
      {"%32s >= %d.%d", [](int c) { return c >= 0; }},
      {"%32s <= %d.%d", [](int c) { return c <= 0; }},
      {"%32s > %d.%d", [](int c) { return c > 0; }},
      {"%32s < %d.%d", [](int c) { return c < 0; }},
  };
  for (const Form& form : kForms) {
    if (scanString(value, form.format, name, &wantMajor, &wantMinor) == 3) {
      return form.holds(compareVersion(major, minor, wantMajor, wantMinor)) &&
             compareStringNoCase(name, store->osName) == 0;
    }
  }
  return compareStringNoCase(value, store->osName) == 0;
}

// ID condition: an OS name, then a range "lo - hi" or a list of integers
// and quoted strings. Returns the condition's result (0 or 1).
int idCondition(ConfigStore* store, const char* value) {
  char osName[kConfigNameMax + 1];
  const char* p = skipSpace(value);
  takeUntil(p, " \t\n\v\f\r", osName, kConfigNameMax);
  const bool osMatches = compareStringNoCase(osName, store->osName) == 0;
  const uint32_t identifier = static_cast<uint32_t>(store->identifier);

  uint32_t low = 0;
  uint32_t high = 0;
  // The range is tried before the list: "100, 200" yields only one number here and goes on to the
  // loop. Both ends belong to the range, and the identifier is compared as unsigned.
  if (scanString(p, " %u - %u", &low, &high) == 2) {
    store->active = osMatches && low <= identifier && identifier <= high;
    return 0;
  }
  bool any = false;
  bool first = true;
  const char* identifierText = hostServices().getDeviceStringProperty(2);
  for (;;) {
    p = skipSpace(p);
    int32_t number = 0;
    if (*p == '"') {
      ++p;
      char text[kFieldRead + 1];
      const uint32_t length = takeUntil(p, "\"", text, kFieldRead);
      if (length > kConfigNameMax || *p != '"') {
        // A bad first item makes the condition an error; a bad later one just ends the list, and
        // the items read so far decide.
        if (first) {
          store->active = 0;
          return 1;
        }
        break;
      }
      ++p;
      if (compareStringNoCase(text, identifierText) == 0) any = true;
    } else if (takeInteger(p, &number)) {
      if (number == store->identifier) any = true;
    } else {
      if (first) {
        store->active = 0;
        return 1;
      }
      break;
    }
    first = false;
    p = skipSpace(p);
    if (*p != ',') break;
    ++p;
  }
  store->active = osMatches && any;
  return 0;
}

const char* screenClass(int64_t area) {
  // The areas are upper limits: 320 by 240 is 76800 and still QVGA, 640 by 480 is 307200 and still
  // VGA. Above 1310720 there is no class, and the caller reports the condition as failed.
  if (area < 38721) return "QCIF";
  if (area < 76801) return "QVGA";
  if (area < 146433) return "CIF";
  if (area < 307201) return "VGA";
  if (area < 786433) return "SVGA";
  if (area <= 1310720) return "XGA";
  return nullptr;
}

// Every path sets active. A condition that cannot be understood sets it to 0 and returns 1.
int parseDeviceCondition(ConfigStore* store, const char* p) {
  char name[kConfigNameMax + 1];
  takeUntil(p, "= ", name, kConfigNameMax);
  trimTrailingSpace(name);
  p = skipSpace(p);
  if (name[0] == '\0' || *p != '=') {
    store->active = 0;
    return 1;
  }
  p = skipSpace(p + 1);
  char value[kDeviceValueMax + 1];
  takeUntil(p, "}", value, kDeviceValueMax);
  upperCaseAscii(name);
  upperCaseAscii(value);
  const bool any = std::strcmp(value, "ANY") == 0;

  if (std::strcmp(name, "CLASS") == 0) {
    store->active = any || compareStringNoCase(value, store->className) == 0;
    return 0;
  }
  if (std::strcmp(name, "OS") == 0) {
    store->active = any || osConditionHolds(store, value);
    return 0;
  }
  if (std::strcmp(name, "ID") == 0) {
    if (any) {
      store->active = 1;
      return 0;
    }
    return idCondition(store, value);
  }
  if (std::strcmp(name, "SCREENSIZE") == 0 || std::strcmp(name, "DISPAREAQ") == 0) {
    if (any) {
      store->active = 1;
      return 0;
    }
    int32_t width = 0;
    int32_t height = 0;
    hostServices().getDisplaySize(&width, &height);
    const char* size = screenClass(static_cast<int64_t>(width) * height);
    if (size == nullptr) {
      store->active = 0;
      return 1;
    }
    store->active = std::strcmp(value, size) == 0;
    return 0;
  }
  store->active = 0;
  return 1;
}

int parseIcfCondition(ConfigStore* store, const char* text) {
  const char* p = skipSpace(text);
  // An empty pair of braces ends a condition: the settings after it are stored again.
  if (*p == '}') {
    store->active = 1;
    return 0;
  }
  const int setting = parseSettingCondition(store, p);
  if (setting >= 0) return setting;
  return parseDeviceCondition(store, p);
}

void parseIcfLine(ConfigStore* store, const char* line) {
  const char* p = skipSpace(line);
  if (*p == '\0' || (p[0] == '/' && p[1] == '/') || *p == '#') return;
  if (*p == '[') {
    char name[kFieldRead + 1];
    const char* cursor = p + 1;
    const uint32_t length = takeUntil(cursor, "]", name, kFieldRead);
    // A header changes only the section; the condition in force carries over into it.
    if (length >= 1 && length <= kConfigNameMax) {
      store->currentSection = continueConfigHash(kHashSeed, name);
      return;
    }
    // With an empty or overlong name the line falls through to the setting parser, which stores
    // nothing while the section is 0. The same holds for the settings up to the next valid header.
    store->currentSection = 0;
  } else if (*p == '{') {
    // After a failed condition active is 0, so trying the line as a setting below stores nothing.
    if (parseIcfCondition(store, p + 1) == 0) return;
  }
  parseIcfSetting(store, p);
}

struct MemorySource {
  const char* text;
  uint32_t length;
  uint32_t position;
};

// The unsigned conversion keeps a byte of 0xFF apart from the -1 that marks the end.
int memoryReadChar(void* context) {
  auto* source = static_cast<MemorySource*>(context);
  if (source->position >= source->length) return -1;
  return static_cast<unsigned char>(source->text[source->position++]);
}

int memoryAtEnd(void* context) {
  auto* source = static_cast<MemorySource*>(context);
  return source->position >= source->length;
}

struct HandleSource {
  intptr_t handle;
};

int handleReadChar(void* context) { return hostServices().readFileChar(static_cast<HandleSource*>(context)->handle); }

int handleAtEnd(void* context) { return hostServices().isFileAtEnd(static_cast<HandleSource*>(context)->handle); }

}  // namespace

// Multiplies by 33 and adds each character, with ASCII capitals folded to lower case: seed 5381
// and "A" give 177573 + 97 = 177670. Bytes above 127 are added as negative numbers. Because the
// hash simply runs on, section "ab" with key "c" equals section "a" with key "bc".
uint32_t continueConfigHash(uint32_t seed, const char* text) {
  uint32_t hash = seed;
  for (; *text != '\0'; ++text) {
    int8_t c = static_cast<int8_t>(*text);
    if (c >= 'A' && c <= 'Z') c = static_cast<int8_t>(c + ('a' - 'A'));
    hash = hash * 33 + static_cast<uint32_t>(static_cast<int32_t>(c));
  }
  return hash;
}

uint32_t configKeyHash(const char* section, const char* key) {
  return continueConfigHash(continueConfigHash(kHashSeed, section), key);
}

int initConfig() {
  claimStateBlock(kStateBlockConfig, &configState, sizeof configState);
  // A store that is already there after the claim is kept with its settings. A new one is zeroed,
  // so both arrays are null with capacity 0 until the first value is stored.
  if (configState.store != nullptr) return 0;
  auto* store = static_cast<ConfigStore*>(k7rMallocOS(sizeof(ConfigStore), true));
  if (store == nullptr) return 1;
  std::memset(store, 0, sizeof *store);
  configState.store = store;
  return 0;
}

void terminateConfig() {
  if (ConfigStore* store = configState.store) {
    freeOSMemory(store->entries);
    freeOSMemory(store->pool);
    freeOSMemory(store);
  }
  releaseStateBlock(kStateBlockConfig, &configState, sizeof configState);
}

// The words are matched by their beginning, and text after a number is not checked, so "12px"
// reads as 12. On failure value is left alone.
bool parseConfigInteger(const char* text, int32_t* value) {
  const char* p = skipSpace(text);
  if (compareStringNoCaseBounded(p, "true", 4) == 0 || compareStringNoCaseBounded(p, "on", 2) == 0) {
    *value = 1;
    return true;
  }
  if (compareStringNoCaseBounded(p, "false", 5) == 0 || compareStringNoCaseBounded(p, "off", 3) == 0) {
    *value = 0;
    return true;
  }
  int read = 0;
  if (scanString(p, "%i", &read) != 1) return false;
  *value = read;
  return true;
}

int readSectionConfigInt(const char* section, const char* key, int32_t* value) {
  if (!running()) return 1;
  if (section == nullptr || key == nullptr) {
    setSubsystemError(kErrorIndexConfig, 1, 2);
    return 1;
  }
  return readIntByHash(configKeyHash(section, key), value);
}

int readConfigIntByHash(uint32_t hash, int32_t* value) { return readIntByHash(hash, value); }

int readConfigByHash(uint32_t hash, char* buffer) {
  if (!running()) return 1;
  if (buffer == nullptr) {
    setSubsystemError(kErrorIndexConfig, 1, 2);
    return 1;
  }
  const char* text = lookupValue(hash);
  if (text == nullptr) {
    setSubsystemError(kErrorIndexConfig, 4, 0);
    return 1;
  }
  copyStringTruncated(buffer, text, 256);
  return 0;
}

int readSectionConfig(const char* section, const char* key, char* buffer) {
  if (!running()) return 1;
  if (section == nullptr || key == nullptr || buffer == nullptr) {
    setSubsystemError(kErrorIndexConfig, 1, 2);
    return 1;
  }
  return readConfigByHash(configKeyHash(section, key), buffer);
}

int readConfig(const char* key, char* buffer) { return readSectionConfig("k7r", key, buffer); }

int readConfigInt(const char* key, int32_t* value) {
  if (!running()) return 1;
  if (key == nullptr) return 1;
  return readSectionConfigInt("k7r", key, value);
}

int32_t getConfigInt(const char* key, int32_t defaultValue) {
  int32_t value = 0;
  return readConfigInt(key, &value) == 0 ? value : defaultValue;
}

// Only the low byte is returned, so a setting of 256 gives 0.
uint8_t getConfigBool(const char* key, uint8_t defaultValue) {
  int32_t value = 0;
  return readConfigInt(key, &value) == 0 ? static_cast<uint8_t>(value & 0xFF) : defaultValue;
}

// The lookup is bracketed as internal use because a missing setting is no error here; the two
// calls must stay paired.
int32_t getOwnConfigInt(const char* key, int32_t defaultValue) {
  enterInternalUse();
  const int32_t value = getConfigInt(key, defaultValue);
  leaveInternalUse();
  return value;
}

bool getOwnConfigBool(const char* key, bool defaultValue) {
  enterInternalUse();
  const bool value = getConfigBool(key, defaultValue ? 1 : 0) != 0;
  leaveInternalUse();
  return value;
}

int32_t getOwnSectionConfigInt(const char* section, const char* key, int32_t defaultValue) {
  enterInternalUse();
  int32_t value = 0;
  if (readSectionConfigInt(section, key, &value) != 0) value = defaultValue;
  leaveInternalUse();
  return value;
}

int readConfigFirstOf(const char* first, const char* second, const char* key, char* buffer) {
  if (readSectionConfig(first, key, buffer) == 0) return 0;
  return readSectionConfig(second, key, buffer);
}

// The second section is also tried when the first holds the key but its text is not a number.
int readConfigIntFirstOf(const char* first, const char* second, const char* key, int32_t* value) {
  if (readSectionConfigInt(first, key, value) == 0) return 0;
  return readSectionConfigInt(second, key, value);
}

// Returns 0 in every case, so the return value does not say whether the value was stored. With
// overwrite 0 an existing setting wins.
int setConfigValue(const char* section, const char* key, const char* value, int overwrite) {
  if (!running() || section == nullptr || key == nullptr || value == nullptr) return 0;
  const uint32_t hash = configKeyHash(section, key);
  if (!overwrite && findEntry(configState.store, hash) != nullptr) return 0;
  storeConfigValue(configState.store, hash, value);
  return 0;
}

int readIcfSource(const IcfSource* source, const IcfDevice& device, const char* label) {
  refreshScreenSizeKeys();
  if (source == nullptr) {
    setSubsystemError(kErrorIndexConfig, 1, 2);
    return 1;
  }
  ConfigStore* store = configState.store;
  if (store == nullptr) return 1;
  // Each source starts active and without a section, so settings before the first header are
  // dropped. Settings from earlier sources stay in the store.
  store->active = 1;
  store->currentSection = 0;
  store->lineCount = 0;
  // Null names become empty strings, so the condition code can compare them without null tests.
  store->osName = device.osName != nullptr ? device.osName : "";
  store->className = device.className != nullptr ? device.className : "";
  store->identifier = device.identifier;
  store->label = label;

  char line[kIcfLineMax + 1];
  while (!source->atEnd(source->context)) {
    uint32_t length = 0;
    // Tells an empty line, which counts, from the end of the input, which may show only once a
    // read has been tried.
    bool sawAnything = false;
    for (;;) {
      const int c = source->readChar(source->context);
      if (c < 0 || c == '\n') {
        sawAnything = sawAnything || c == '\n';
        break;
      }
      sawAnything = true;
      if (c == '\r') continue;
      line[length++] = static_cast<char>(c);
      if (length == kIcfLineMax) break;  // the rest of the physical line is the next line
    }
    line[length] = '\0';
    if (!sawAnything && source->atEnd(source->context)) break;
    // A NUL inside the line ends it for the parser, as it would for any
    // reader of C strings.
    parseIcfLine(store, line);
    ++store->lineCount;
  }
  return 0;
}

int readIcfStream(intptr_t fileHandle, const char* osName, const char* className, int32_t identifier,
                  const char* label) {
  const IcfDevice device{osName, className, identifier};
  // A zero handle is passed on as a null source, so the error is set in one place.
  if (fileHandle == 0) return readIcfSource(nullptr, device, label);
  HandleSource handle{fileHandle};
  const IcfSource source{&handle, handleReadChar, handleAtEnd};
  return readIcfSource(&source, device, label);
}

int readIcfText(const char* text, uint32_t length, const IcfDevice& device, const char* label) {
  if (text == nullptr) return readIcfSource(nullptr, device, label);
  MemorySource memory{text, length, 0};
  const IcfSource source{&memory, memoryReadChar, memoryAtEnd};
  return readIcfSource(&source, device, label);
}

// The table must stay in ascending order, as the first dimension not below value is returned: 300
// becomes 320. Values above 4096 come back unchanged.
int32_t roundUpScreenDimension(int32_t value) {
  static const int32_t kDimensions[] = {128, 176, 208, 220, 240, 288,  320,  352,  416,  480,  512, 540,
                                        600, 640, 768, 800, 960, 1024, 1152, 1280, 1600, 2048, 4096};
  for (int32_t dimension : kDimensions) {
    if (dimension >= value) return dimension;
  }
  return value;
}

}  // namespace k7r
