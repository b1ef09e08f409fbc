/*
 * Opens a level file as one memory image and serves its contents as small records that are looked
 * up on demand. load() reads the bytes into a heap block, has the Checker walk the references from
 * the root at offset 0, and hands the image out when the walk finds no fault. After that, a record
 * getter goes through word() to wordAt(), which tests the offset against the file length, so a bad
 * value gives a null record or a zero. Failure reasons go into one static buffer that load() and
 * check() clear and lastError() returns.
 */
#include "ap_LevelData.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "common/com_Heap.h"
#include "common/com_LogStream.h"
#include "common/com_Ref.h"
#include "midp/mid_FileInputStream.h"
#include "midp/mid_String.h"

// Strings are handed out in place as UTF-16 code units.
static_assert(std::endian::native == std::endian::little, "level strings are read in place as UTF-16LE");

namespace {

// One buffer serves all images: the next load or check overwrites it, so a caller that wants to
// keep the text must copy it.
char levelError[160] = "";

// Builds the word from single bytes, highest first, so the offset needs no alignment: bytes 01 02
// 00 00 give 0x201, or 513. There is no bounds test here; callers must know that four bytes are
// present.
int32_t readWord(const uint8_t* bytes, int64_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | bytes[at + i];
  return static_cast<int32_t>(v);
}

// The image's word at an absolute offset; 0 past its end.
int32_t wordAt(const ap_LevelData* level, int64_t at) {
  // The offset is 64-bit, so a large field added to a record's offset cannot wrap round and land
  // inside the image again.
  if (level == nullptr || at < 0 || at + 4 > level->fileLength()) return 0;
  return readWord(level->bytes(), at);
}

// Asks for word alignment and room for one word, not for a whole record. Fields of a record that
// is cut off by the file's end are caught later, when word() gives 0 for them.
bool isRecordOffset(const ap_LevelData* level, int64_t at) {
  return level != nullptr && at >= 0 && at % 4 == 0 && at + 4 <= level->fileLength();
}

// A string's units up to the file's end; null when it has no end there.
const char16_t* stringAt(const ap_LevelData* level, int32_t at) {
  // An odd offset is refused because the result is used in place as char16_t, which needs two-byte
  // alignment.
  if (level == nullptr || at < 0 || at % 2 != 0) return nullptr;
  const uint8_t* bytes = level->bytes();
  // The scan moves in whole units, so a zero high byte followed by a zero low byte of the next
  // unit does not count as the end. An ending found here lies inside the file, and callers can
  // then read up to it without a length.
  for (int64_t i = at; i + 2 <= level->fileLength(); i += 2)
    if (bytes[i] == 0 && bytes[i + 1] == 0) return reinterpret_cast<const char16_t*>(bytes + at);
  return nullptr;
}

}  // namespace

// --- Records ----------------------------------------------------------------

int32_t ap_LevelRecord::word(int32_t field) const {
  // The base is widened before the addition so that the sum is done in 64 bits.
  return m_level != nullptr ? wordAt(m_level, int64_t{m_offset} + field) : 0;
}

// The same 32 bits are reinterpreted, not converted: the word 0x3F800000 reads as 1.0.
float ap_LevelRecord::real(int32_t field) const { return std::bit_cast<float>(word(field)); }

// A field past the image reads as 0, not -1, and so would be taken as a string at offset 0.
const char16_t* ap_LevelRecord::string(int32_t field) const {
  const int32_t at = word(field);
  return at == -1 ? nullptr : stringAt(m_level, at);
}

// The null reference -1 needs no case of its own, since a negative offset is not a record offset.
// The kind of record at the target is not tested here; that is the Checker's work.
ap_LevelRecord ap_LevelRecord::resolve(int32_t reference) const {
  if (!isRecordOffset(m_level, reference)) return ap_LevelRecord();
  return ap_LevelRecord(m_level, reference);
}

// Finds the slot at array + 4 * i and returns the reference stored there. With the array at 200,
// element 3 is read from 212. A bad index, a negative array or a slot outside the image all give
// -1, which resolve() turns into a null record.
int32_t ap_LevelRecord::elementReference(int32_t countField, int32_t arrayField, int32_t i) const {
  if (i < 0 || i >= word(countField)) return -1;
  const int32_t array = word(arrayField);
  if (array < 0) return -1;
  return isRecordOffset(m_level, array + int64_t{4} * i) ? wordAt(m_level, array + int64_t{4} * i) : -1;
}

// Loops use this count in place of the raw one. With an array at 100 in a file of 120 bytes, a
// count of 1000 is cut to the 5 words that fit.
int32_t ap_LevelRecord::presentCount(int32_t countField, int32_t arrayField) const {
  const int32_t count = word(countField);
  const int32_t array = word(arrayField);
  if (m_level == nullptr || count <= 0 || array < 0 || array >= m_level->fileLength()) return 0;
  const int32_t room = (m_level->fileLength() - array) / 4;
  return count < room ? count : room;
}

// For arrays of plain numbers. Since 0 is also a legal value, a caller cannot tell a missing
// element from a stored 0 and has to keep the index below the count.
int32_t ap_LevelRecord::element(int32_t countField, int32_t arrayField, int32_t i) const {
  const int32_t array = word(arrayField);
  if (m_level == nullptr || i < 0 || i >= word(countField) || array < 0) return 0;
  return wordAt(m_level, array + int64_t{4} * i);
}

const char16_t* ap_LevelRecord::elementString(int32_t countField, int32_t arrayField, int32_t i) const {
  const int32_t at = elementReference(countField, arrayField, i);
  return at == -1 ? nullptr : stringAt(m_level, at);
}

// Defined here, as are the getters below, because the header defines ap_AnimData before
// ap_ObjectTypeData, and ref() needs the complete type.
ap_ObjectTypeData ap_AnimData::getBulletType() const { return ref<ap_ObjectTypeData>(124); }

// The field at 96 leads to a table of seven count and array pairs, 8 bytes each. Type 2 has its
// count at 16 and its array at 20; the range test keeps the lookup inside those 56 bytes.
int32_t ap_ObjectTypeData::getNumAnims(int32_t type) const {
  if (type < 0 || type > 6) return 0;
  return ref<ap_LevelRecord>(96).word(type * 8);
}

ap_AnimData ap_ObjectTypeData::getAnim(int32_t type, int32_t i) const {
  if (type < 0 || type > 6) return ap_AnimData();
  return ref<ap_LevelRecord>(96).elementRecord<ap_AnimData>(type * 8, type * 8 + 4, i);
}

ap_ScriptGroupData ap_ScriptFlagData::getItem(int32_t i) const { return elementRecord<ap_ScriptGroupData>(12, 16, i); }

// Steps of other types end after 44 bytes, so offset 44 would already belong to whatever follows
// them. The type test must come before the read.
int32_t ap_RouteStepData::getNumPlaceholders() const { return getType() == 1 ? word(44) : 0; }

int32_t ap_RouteStepData::getPlaceholder(int32_t i) const { return getType() == 1 ? element(44, 48, i) : 0; }

// The list at 44 exists for type 2 alone; a shorter route ends there.
int32_t ap_RouteData::getNumEntrySteps() const { return getType() == 2 ? word(44) : 0; }

ap_RouteStepData ap_RouteData::getEntryStep(int32_t i) const {
  return getType() == 2 ? elementRecord<ap_RouteStepData>(44, 48, i) : ap_RouteStepData();
}

// Same layout as the animation table, with four pairs in 32 bytes: type 3 has its count at 24 and
// its array at 28.
int32_t ap_LevelObjectData::getNumRoutes(int32_t type) const {
  if (type < 0 || type > 3) return 0;
  return ref<ap_LevelRecord>(16).word(type * 8);
}

ap_RouteData ap_LevelObjectData::getRoute(int32_t type, int32_t i) const {
  if (type < 0 || type > 3) return ap_RouteData();
  return ref<ap_LevelRecord>(16).elementRecord<ap_RouteData>(type * 8, type * 8 + 4, i);
}

// Types 3 and 5 carry a reference at 12. For the other types the record stops at 12 bytes, so they
// yield a null record.
ap_LevelObjectData ap_LevelBehaviourData::getLevelObject() const {
  return getType() == 3 || getType() == 5 ? ref<ap_LevelObjectData>(12) : ap_LevelObjectData();
}

ap_LevelObjectData ap_ScriptEntityData::getLevelObject() const {
  return getType() == 0 ? ref<ap_LevelObjectData>(28) : ap_LevelObjectData();
}

// The word at 28 depends on the type: a level object reference for type 0, a placeholder count for
// type 2. Each getter tests the type so that one is not read as the other.
int32_t ap_ScriptEntityData::getNumPlaceholders() const { return getType() == 2 ? word(28) : 0; }

ap_ScriptPlaceholderData ap_ScriptEntityData::getPlaceholder(int32_t i) const {
  return getType() == 2 ? elementRecord<ap_ScriptPlaceholderData>(28, 32, i) : ap_ScriptPlaceholderData();
}

int32_t ap_ScriptEntityData::getNumObjects() const { return getType() == 2 ? word(36) : 0; }

ap_LevelObjectData ap_ScriptEntityData::getObject(int32_t i) const {
  return getType() == 2 ? elementRecord<ap_LevelObjectData>(36, 40, i) : ap_LevelObjectData();
}

ap_ScriptGroupData ap_ScriptGroupData::getPrerequisite(int32_t i) const {
  return elementRecord<ap_ScriptGroupData>(36, 40, i);
}

// --- The image --------------------------------------------------------------

ap_LevelObjectData ap_LevelData::getObject(int32_t i) const {
  return root().elementRecord<ap_LevelObjectData>(80, 84, i);
}
ap_LevelObjectData ap_LevelData::getBullet(int32_t i) const {
  return root().elementRecord<ap_LevelObjectData>(88, 92, i);
}
ap_LevelEffectData ap_LevelData::getEffect(int32_t i) const {
  return root().elementRecord<ap_LevelEffectData>(96, 100, i);
}
ap_SoundEmitterData ap_LevelData::getSoundEmitter(int32_t i) const {
  return root().elementRecord<ap_SoundEmitterData>(104, 108, i);
}

// Types are compared by image and offset, not by content. The null test comes first because two
// null records compare equal, and a null type would otherwise match a bullet that has no type.
ap_LevelObjectData ap_LevelData::findBulletByType(const ap_ObjectTypeData& type) const {
  if (!type) return ap_LevelObjectData();
  // A count larger than the image holds must not cost a loop over it.
  const int32_t n = root().presentCount(88, 92);
  for (int32_t i = 0; i < n; ++i) {
    const ap_LevelObjectData bullet = getBullet(i);
    if (bullet && bullet.getType() == type) return bullet;
  }
  return ap_LevelObjectData();
}

const char* ap_LevelData::lastError() { return levelError; }

ap_LevelData* ap_LevelData::allocate(int32_t fileLength) {
  // The margin below INT32_MAX leaves room for blockSizeFor() to round up without overflow.
  if (fileLength < 0 || fileLength > INT32_MAX - 64) return nullptr;
  // Rounds up past the length even when it is a multiple of four: 10 bytes and 8 bytes both give a
  // block of 12.
  const int32_t blockSize = blockSizeFor(fileLength);
  void* block = com_Heap::alloc(sizeof(ap_LevelData) + static_cast<std::size_t>(blockSize), "", 0);
  if (block == nullptr) return nullptr;
  // The header is built at the start of the block and the file's bytes follow it directly, which
  // is where bytes() looks for them.
  ap_LevelData* level = new (block) ap_LevelData();
  level->m_fileLength = fileLength;
  level->m_blockSize = blockSize;
  // The words past the file are cleared, so nothing of an earlier block
  // can be mistaken for level data.
  std::memset(reinterpret_cast<uint8_t*>(level + 1) + fileLength, 0, static_cast<std::size_t>(blockSize - fileLength));
  return level;
}

// The bytes are copied, so the caller's buffer may go away afterwards. A negative length gives
// null, and for length 0 the pointer is not read. Release the result with ap_LevelData::free().
ap_LevelData* ap_LevelData::fromBytes(const uint8_t* bytes, int32_t length) {
  ap_LevelData* level = allocate(length);
  if (level != nullptr && length > 0) std::memcpy(level + 1, bytes, static_cast<std::size_t>(length));
  return level;
}

// Undoes allocate(): the header was built by placement new in a com_Heap block, so it needs an
// explicit destructor call and com_Heap::free(), not delete. Records that point into the image
// must not be used after this.
void ap_LevelData::free(ap_LevelData* level) {
  if (level == nullptr) return;
  level->~ap_LevelData();
  com_Heap::free(level, "", 0);
}

// The stream's available() count sets the size of the block. The caller owns the result and
// releases it with ap_LevelData::free().
ap_LevelData* ap_LevelData::read(const mid_String* name) {
  com_Ref<mid_FileInputStream> file(new mid_FileInputStream());
  if (!file || !file->open(name)) return nullptr;
  const int32_t n = file->available();
  ap_LevelData* level = allocate(n);
  if (level == nullptr) return nullptr;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(level + 1);
  int32_t got = 0;
  while (got < n) {
    const int32_t b = file->read();
    if (b < 0) break;
    bytes[got++] = static_cast<uint8_t>(b);
  }
  // If the stream ends early, the length shrinks to the bytes that arrived, so the bounds tests
  // leave out the part that was not filled.
  level->m_fileLength = got;
  return level;
}

// Reads, then checks, and frees the image itself when the check fails, so the caller has nothing
// to release after a null result. An unreadable file sets lastError() without a log line; a
// damaged one does both.
ap_LevelData* ap_LevelData::load(const mid_String* name) {
  levelError[0] = 0;
  ap_LevelData* level = read(name);
  if (level == nullptr) {
    std::snprintf(levelError, sizeof levelError, "the file cannot be read");
    return nullptr;
  }
  if (!level->check()) {
    com_LogStream& log = com_LogStream::get(com_LogStream::Error);
    log.write("ap_LevelData::load(): ");
    if (name != nullptr) {
      // Characters beyond ASCII would not survive the cast to one char and are logged as a
      // question mark.
      for (int32_t i = 0; i < name->length(); ++i)
        log.write(static_cast<char>(name->charAt(i) < 0x80 ? name->charAt(i) : '?'));
    }
    log.write(": ").write(levelError).write("\n");
    free(level);
    return nullptr;
  }
  return level;
}

ap_LevelData* ap_LevelData::load(const char16_t* name) {
  com_Ref<mid_String> path;
  mid_String::create(path.slot(), name);
  return load(path.get());
}

// --- The check --------------------------------------------------------------

namespace {

// The values index KindNames, so both lists must keep the same order. They are also stored as
// bytes in m_kindAt, where NoKind, being 0, marks a word at which no record is known to start.
enum Kind : uint8_t {
  NoKind,
  Level,
  LevelObject,
  RouteTable,
  AnimTable,
  Behaviour,
  ObjectType,
  ObjectSound,
  Mesh,
  Aim,
  Anim,
  Route,
  RouteStep,
  FlagCondition,
  Script,
  ScriptGroup,
  Infinity,
  ScriptEntity,
  ScriptPlaceholder,
  ScriptFlag,
  Effect,
  SoundEmitter,
  Flock,
  FlockPath,
  RecordBoard,
  Briefing,
  BriefingPage,
  BriefingBubble,
  BriefingObject,
  BriefingActor,
  ActorPart,
  BriefingAnim,
  BriefingIdle,
};

const char* const KindNames[] = {"nothing",
                                 "level",
                                 "level object",
                                 "route table",
                                 "animation table",
                                 "behaviour",
                                 "object type",
                                 "object sound",
                                 "mesh",
                                 "aim point",
                                 "animation",
                                 "route",
                                 "route step",
                                 "flag condition",
                                 "script",
                                 "script group",
                                 "infinity",
                                 "script entity",
                                 "script placeholder",
                                 "script flag",
                                 "effect area",
                                 "sound emitter",
                                 "flock",
                                 "flock path",
                                 "record board",
                                 "briefing",
                                 "briefing page",
                                 "speech bubble",
                                 "briefing object",
                                 "briefing actor",
                                 "actor part",
                                 "briefing animation",
                                 "idle choice"};

// Script groups and flags track their prerequisites and items in 32 bits.
constexpr int32_t MaxTrackedGroups = 32;

// Walks the image in two phases. First a work list visits the records reached through owning or
// shared references, and notes the kind of each at its offset. Then the references set aside by
// typed() are compared with those notes, which are complete by that time.
class Checker {
 public:
  // One kind slot per word and one string slot per UTF-16 unit. The extra slot covers a remainder:
  // 10 bytes give 3 kind slots and 6 string slots.
  explicit Checker(const ap_LevelData& level)
      : m_bytes(level.bytes()),
        m_n(level.fileLength()),
        m_kindAt(static_cast<std::size_t>(level.fileLength() / 4 + 1), NoKind),
        m_stringChecked(static_cast<std::size_t>(level.fileLength() / 2 + 1), 0) {}

  bool run() {
    if (m_n < ap_LevelData::RootSize) return fail("the file is shorter than its root record", m_n);
    // The root is entered by hand, as no reference leads to it. Marking it also makes a record
    // reference to offset 0 fail as a clash of kinds.
    m_kindAt[0] = Level;
    m_work.push_back({Level, 0, 0});
    // An explicit list replaces recursion, so deeply nested data cannot exhaust the call stack. A
    // record is marked when it is queued and is not queued again, so the loop ends even when
    // references form a circle.
    while (!m_failed && !m_work.empty()) {
      const Work w = m_work.back();
      m_work.pop_back();
      visit(w);
    }
    for (const Typed& t : m_typed) {
      if (m_failed) break;
      // A kind is noted just at a record's first word, so a reference into the middle of a record
      // fails here too.
      if (m_kindAt[static_cast<std::size_t>(t.target / 4)] != t.kind) {
        std::snprintf(levelError, sizeof levelError, "the reference at offset %d does not lead to a %s", t.from,
                      KindNames[t.kind]);
        m_failed = true;
      }
    }
    return !m_failed;
  }

 private:
  struct Work {
    Kind kind;
    int32_t offset;
    // The index of the route or animation list that led here, which decides the record's layout; 0
    // for other kinds.
    int32_t variant;
  };
  // A reference the game follows to a record of a known kind that some
  // other record owns: checked once the walk knows every record.
  struct Typed {
    int32_t from;
    int32_t target;
    Kind kind;
  };

  // Keeps the first reason, since later ones may merely follow from it. It returns false so that
  // tests can end in "|| fail(...)".
  bool fail(const char* what, int64_t at) {
    if (!m_failed) std::snprintf(levelError, sizeof levelError, "%s (offset %lld)", what, static_cast<long long>(at));
    m_failed = true;
    return false;
  }
  // Unlike wordAt(), this has no bounds test: size(), fits() or array() must have covered the
  // offset before.
  int32_t word(int64_t at) const { return readWord(m_bytes, at); }

  bool fits(int64_t at, int64_t size) const { return at >= 0 && size >= 0 && at + size <= m_n; }

  // A reference word at `at` (inside a checked record or array): -1, or a
  // word-aligned offset inside the file.
  bool reference(int64_t at, int32_t* target, bool nullable) {
    *target = word(at);
    // An allowed null also returns true, so callers must still compare the target with -1 before
    // using it as an index.
    if (*target == -1) return nullable || fail("a required reference is null", at);
    if (*target < 0 || *target % 4 != 0 || !fits(*target, 4)) return fail("a reference leads outside the file", at);
    return true;
  }

  void record(int64_t at, Kind kind, bool owned, bool nullable, int32_t variant = 0) {
    int32_t target = 0;
    if (!reference(at, &target, nullable) || target == -1) return;
    // The mark is set on queueing, not on visiting, so two references met before the visit queue
    // the record once. A second arrival must agree on the kind, and it fails if the reference
    // claims sole ownership, even where the first one was a shared reference.
    uint8_t& seen = m_kindAt[static_cast<std::size_t>(target / 4)];
    if (seen == NoKind) {
      seen = kind;
      m_work.push_back({kind, target, variant});
    } else if (seen != kind) {
      fail("a record is reached as two different kinds", at);
    } else if (owned) {
      fail("a record with one owner is reached twice", at);
    }
  }

  // Tests the offset at once but leaves the kind for the end of run(), because the owner of the
  // target may not have been visited yet.
  void typed(int64_t at, Kind kind, bool nullable) {
    int32_t target = 0;
    if (reference(at, &target, nullable) && target != -1) m_typed.push_back({static_cast<int32_t>(at), target, kind});
  }

  // A reference no code of this layer follows: it only has to stay inside.
  void converted(int64_t at) {
    // Alignment does not matter here, nor does room for a whole word: the target must just be a
    // byte of the file.
    const int32_t target = word(at);
    if (target != -1 && (target < 0 || target >= m_n)) fail("a reference leads outside the file", at);
  }

  void string(int64_t at, bool nullable = true) {
    const int32_t target = word(at);
    if (target == -1) {
      if (!nullable) fail("a required name is null", at);
      return;
    }
    if (target < 0 || target % 2 != 0 || !fits(target, 2)) {
      fail("a string reference leads outside the file or to an odd offset", at);
      return;
    }
    // Remembers a string by its start, so a text shared by many records is scanned once.
    uint8_t& checked = m_stringChecked[static_cast<std::size_t>(target / 2)];
    if (checked != 0) return;
    for (int64_t i = target; i + 2 <= m_n; i += 2)
      if (m_bytes[i] == 0 && m_bytes[i + 1] == 0) {
        checked = 1;
        return;
      }
    fail("a string runs past the end of the file", at);
  }

  // The array of a count at `countAt` and a reference at `arrayAt`;
  // -1 when the list is empty.
  int32_t array(int64_t countAt, int64_t arrayAt, int32_t maximum = INT32_MAX) {
    const int32_t count = word(countAt);
    // The comma records the failure and still returns -1. Callers treat that like an empty list
    // and stop; m_failed holds the difference.
    if (count < 0) return fail("a count is negative", countAt), -1;
    if (count > maximum) return fail("a count is larger than the game can track", countAt), -1;
    // An empty list returns before its array word is looked at, so that word may hold anything.
    if (count == 0) return -1;
    const int32_t at = word(arrayAt);
    // The size is computed in 64 bits. A count of 1073741824 times 4 would wrap to 0 in 32 bits
    // and appear to fit.
    if (at < 0 || at % 4 != 0 || !fits(at, int64_t{4} * count))
      return fail("an array does not fit in the file", arrayAt), -1;
    return at;
  }

  // Relies on the array reference sitting in the word right after the count. Elements may not be
  // null, and each must be reached for the first time here.
  void ownedList(int64_t base, int32_t countField, Kind kind, int32_t variant = 0) {
    const int32_t at = array(base + countField, base + countField + 4);
    if (at < 0) return;
    const int32_t count = word(base + countField);
    for (int32_t i = 0; i < count && !m_failed; ++i) record(at + int64_t{4} * i, kind, true, false, variant);
  }

  // For lists that borrow records owned elsewhere. The same record may appear in several of them,
  // and its kind is compared after the walk.
  void typedList(int64_t base, int32_t countField, Kind kind, int32_t maximum = INT32_MAX) {
    const int32_t at = array(base + countField, base + countField + 4, maximum);
    if (at < 0) return;
    const int32_t count = word(base + countField);
    for (int32_t i = 0; i < count && !m_failed; ++i) typed(at + int64_t{4} * i, kind, false);
  }

  void stringList(int64_t base, int32_t countField) {
    const int32_t at = array(base + countField, base + countField + 4);
    if (at < 0) return;
    const int32_t count = word(base + countField);
    for (int32_t i = 0; i < count && !m_failed; ++i) string(at + int64_t{4} * i, false);
  }

  bool size(int64_t at, int64_t bytes) { return fits(at, bytes) || fail("a record runs past the end of the file", at); }

  // The last value is included: code(r + 8, 6) accepts 0 to 6.
  bool code(int64_t at, int32_t last) {
    const int32_t value = word(at);
    return (value >= 0 && value <= last) || fail("a type code is out of range", at);
  }

  // Each case must test the record's size before it reads a word. Where the length depends on a
  // type code, the common part is tested first, then the code is read, then the longer size is
  // tested. A new field needs its offset covered by the size given here.
  void visit(const Work& w) {
    const int64_t r = w.offset;
    switch (w.kind) {
      case Level:
        if (!size(r, ap_LevelData::RootSize)) return;
        // Shared references: the two briefing fields, for example, may lead to the same record.
        record(r + 4, Behaviour, false, true);
        record(r + 8, Flock, false, true);
        for (int f : {12, 16, 20}) string(r + f);
        record(r + 24, Briefing, false, true);
        record(r + 28, Briefing, false, true);
        // Both this list and the next own their level objects, so an object cannot stand in both
        // or twice in one.
        ownedList(r, 80, LevelObject);
        ownedList(r, 88, LevelObject);
        ownedList(r, 96, Effect);
        ownedList(r, 104, SoundEmitter);
        record(r + 120, Script, false, false);
        record(r + 124, RecordBoard, false, true);
        return;
      case LevelObject:
        if (!size(r, 52)) return;
        string(r + 4);
        record(r + 8, Behaviour, false, true);
        record(r + 12, ObjectType, false, false);
        record(r + 16, RouteTable, true, false);
        stringList(r, 20);
        converted(r + 40);
        converted(r + 48);
        return;
      case RouteTable:
        if (!size(r, 32)) return;
        // The list number travels on as the variant, since a route in list 2 has a longer layout
        // than the others.
        for (int32_t t = 0; t < 4; ++t) ownedList(r, t * 8, Route, t);
        return;
      case AnimTable:
        if (!size(r, 56)) return;
        for (int32_t t = 0; t < 7; ++t) ownedList(r, t * 8, Anim, t);
        return;
      case Behaviour: {
        if (!size(r, 12) || !code(r + 8, 6)) return;
        const int32_t type = word(r + 8);
        if (type == 3 || type == 5) {
          if (!size(r, type == 5 ? 20 : 16)) return;
          // Looked up after the walk, because the level object belongs to one of the root's lists
          // and may itself refer back to this behaviour.
          typed(r + 12, LevelObject, true);
          if (type == 5) string(r + 16);
        }
        return;
      }
      case ObjectType:
        if (!size(r, 116) || !code(r + 8, 6)) return;
        string(r + 4);
        record(r + 12, ObjectSound, false, true);
        ownedList(r, 28, Mesh);
        string(r + 36);
        string(r + 60);
        record(r + 96, AnimTable, true, false);
        ownedList(r, 104, Aim);
        return;
      case ObjectSound: size(r, 20); return;
      case Mesh:
        if (!size(r, 28)) return;
        for (int f : {4, 8, 12}) string(r + f);
        converted(r + 24);
        return;
      case Aim:
        if (!size(r, 60)) return;
        string(r + 4);
        converted(r + 56);
        return;
      case Anim:
        if (!size(r, 168) || !code(r + 112, 6)) return;
        string(r + 8);
        converted(r + 108);
        // The word at 124 is a reference for getBulletType() but a float for getTargetOffset(2).
        // It is followed for animations of list 2 and left alone in the others, where a plain
        // number would fail as an offset.
        if (w.variant == 2) {
          record(r + 124, ObjectType, false, true);
          string(r + 128);
        }
        return;
      case Route:
        if (!size(r, w.variant == 2 ? 52 : 44) || !code(r + 36, 3)) return;
        string(r + 8);
        ownedList(r, 12, RouteStep);
        record(r + 20, FlagCondition, false, true);
        converted(r + 32);
        // Entry steps are borrowed: each must be a step that some route owns through its list at
        // 12.
        if (w.variant == 2) typedList(r, 44, RouteStep);
        return;
      case RouteStep: {
        if (!size(r, 44) || !code(r + 40, 6)) return;
        const bool moving = word(r + 40) == 1;
        if (moving && !size(r, 52)) return;
        // Steps name animations that an animation table owns, so several steps can use the same
        // one.
        typedList(r, 8, Anim);
        converted(r + 36);
        // The elements are numbers, not references, so the array's extent is all that is tested.
        if (moving) array(r + 44, r + 48);
        return;
      }
      case FlagCondition:
        if (!size(r, 20)) return;
        // Conditions point at flags owned by the script, and the same flag may be both required
        // here and forbidden elsewhere.
        typedList(r, 4, ScriptFlag);
        typedList(r, 12, ScriptFlag);
        return;
      case Script:
        if (!size(r, 24)) return;
        ownedList(r, 4, ScriptGroup);
        ownedList(r, 12, ScriptFlag);
        record(r + 20, FlagCondition, false, true);
        return;
      case ScriptGroup:
        if (!size(r, 52)) return;
        string(r + 4);
        record(r + 16, Infinity, false, true);
        ownedList(r, 24, ScriptEntity);
        string(r + 32);
        // Prerequisites are other groups of the script. They are compared rather than followed,
        // and a list of more than 32 is refused.
        typedList(r, 36, ScriptGroup, MaxTrackedGroups);
        converted(r + 48);
        return;
      case Infinity: size(r, 16); return;
      case ScriptEntity: {
        if (!size(r, 28) || !code(r + 24, 2)) return;
        converted(r + 20);
        const int32_t type = word(r + 24);
        // Type 0 takes 32 bytes, type 1 takes 60 and type 2 takes 44. The code test above leaves
        // just type 2 for the last branch.
        if (type == 0) {
          if (size(r, 32)) typed(r + 28, LevelObject, false);
        } else if (type == 1) {
          if (size(r, 60)) string(r + 32);
        } else if (size(r, 44)) {
          ownedList(r, 28, ScriptPlaceholder);
          typedList(r, 36, LevelObject);
        }
        return;
      }
      case ScriptPlaceholder:
        if (!size(r, 20)) return;
        string(r + 4);
        string(r + 8);
        converted(r + 16);
        return;
      case ScriptFlag:
        if (!size(r, 28)) return;
        string(r + 4);
        typedList(r, 12, ScriptGroup, MaxTrackedGroups);
        converted(r + 24);
        return;
      case Effect:
        if (!size(r, 48)) return;
        for (int f : {4, 8, 12, 16}) string(r + f);
        record(r + 24, FlagCondition, false, true);
        converted(r + 44);
        return;
      case SoundEmitter:
        if (!size(r, 24) || !code(r + 20, 1)) return;
        // Type 1 has 40 bytes and type 0 has 32. The first test covers the 24 bytes that hold the
        // type word itself.
        if (!size(r, word(r + 20) == 1 ? 40 : 32)) return;
        string(r + 8);
        converted(r + 16);
        return;
      case Flock:
        if (!size(r, 20) || !code(r + 4, 2)) return;
        ownedList(r, 12, FlockPath);
        return;
      case FlockPath:
        if (!size(r, 20)) return;
        string(r + 4);
        string(r + 8);
        converted(r + 16);
        return;
      case RecordBoard:
        if (size(r, 12)) string(r + 4);
        return;
      case Briefing:
        if (!size(r, 24)) return;
        string(r + 4);
        converted(r + 8);
        ownedList(r, 16, BriefingPage);
        return;
      case BriefingPage:
        if (!size(r, 36)) return;
        ownedList(r, 12, BriefingObject);
        ownedList(r, 20, BriefingBubble);
        converted(r + 32);
        return;
      case BriefingBubble:
        if (!size(r, 28)) return;
        string(r + 8);
        converted(r + 24);
        return;
      case BriefingObject:
        if (!size(r, 40)) return;
        // Actors are shared, so the same one can appear on several pages, while the animation and
        // idle lists belong to this object.
        record(r + 4, BriefingActor, false, true);
        string(r + 8);
        ownedList(r, 12, BriefingAnim);
        ownedList(r, 20, BriefingIdle);
        converted(r + 36);
        return;
      case BriefingActor:
        if (!size(r, 32)) return;
        for (int f : {4, 12, 16}) string(r + f);
        ownedList(r, 20, ActorPart);
        return;
      case ActorPart:
        if (!size(r, 24)) return;
        string(r + 4);
        converted(r + 20);
        return;
      // Both kinds have the same 20-byte layout, but they stay separate so that a record cannot be
      // reached as both.
      case BriefingAnim:
      case BriefingIdle:
        if (!size(r, 20)) return;
        string(r + 4);
        converted(r + 16);
        return;
      // Never queued; the case keeps the switch complete over Kind.
      case NoKind: return;
    }
  }

  const uint8_t* m_bytes;
  int32_t m_n;
  // Indexed by offset / 4; holds the kind of the record that starts at that word.
  std::vector<uint8_t> m_kindAt;
  std::vector<uint8_t> m_stringChecked;
  std::vector<Work> m_work;
  std::vector<Typed> m_typed;
  // Once set it stays set, and the loops test it to stop early.
  bool m_failed = false;
};

}  // namespace

// Can be run by itself on an image from read() or fromBytes(), which are not checked. It leaves
// the image as it is and writes the shared error text, which is empty after a good check.
bool ap_LevelData::check() const {
  levelError[0] = 0;
  return Checker(*this).run();
}
