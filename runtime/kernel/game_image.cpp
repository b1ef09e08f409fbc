#include "runtime/kernel/game_image.h"

#include <algorithm>
#include <cstring>

#include "runtime/kernel/debug_report.h"
#include "runtime/kernel/device_services.h"
#include "runtime/kernel/game_memory.h"
#include "runtime/kernel/host_thunks.h"
#include "runtime/kernel/os_memory.h"
#include "runtime/kernel/service_table.h"
#include "runtime/kernel/stack_switch.h"
#include "runtime/kernel/string_helpers.h"
#include "runtime/kernel/subsystems.h"

namespace k7r {

namespace {

constexpr const char* kIncorrectData = "Invalid K7R file - incorrect data";
constexpr const char* kReadFailed = "Invalid K7R file - read failed";
// The runtime's own version, against which images are checked.
constexpr int32_t kLoaderMajor = 4;
constexpr int32_t kLoaderMinor = 36;
constexpr int32_t kLoaderRevision = 0;
// Images larger than this are no TV game: the limit keeps a corrupt header
// from asking for gigabytes and keeps every size sum inside 32 bits.
constexpr uint32_t kMaxImageBytes = 64u << 20;
constexpr uint32_t kMaxSectionAreaBytes = 64u << 20;
constexpr uint32_t kPageBytes = 4096;
constexpr uint32_t kMissingListBytes = 1024;
constexpr uint32_t kMissingListStop = 896;
constexpr int32_t kThumbReach = int32_t{1} << 22;  // 4 MB either way
constexpr int32_t kArmReach = int32_t{1} << 25;    // 32 MB either way

GameImage* imageBeingRead = nullptr;
bool readStoppedByQuit = false;

uint32_t load32(const uint8_t* bytes) {
  uint32_t value;
  std::memcpy(&value, bytes, 4);
  return value;
}
void store32(uint8_t* bytes, uint32_t value) { std::memcpy(bytes, &value, 4); }
uint16_t load16(const uint8_t* bytes) {
  uint16_t value;
  std::memcpy(&value, bytes, 2);
  return value;
}
void store16(uint8_t* bytes, uint16_t value) { std::memcpy(bytes, &value, 2); }

// Game addresses are 32 bits wide; on a 64-bit build (tests only: images
// run on the TV) they are the low half of the host address.
uint32_t address32(const void* pointer) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)); }
void* pointerOf(uint32_t address) { return reinterpret_cast<void*>(static_cast<uintptr_t>(address)); }

uint32_t alignUp(uint32_t value, uint32_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

// How far a branch whose pc reads pc goes to reach destination. A pc wraps
// at 4 GB, so the distance is taken modulo 4 GB: on a 64-bit build, where a
// game address is the low half of the host's, a code block mapped across a
// 4 GB boundary of the host's addresses wraps in its middle, and a call
// before the boundary reaches a stub past it by a short distance.
inline int32_t branchDistance(uint32_t pc, uint32_t destination) { return static_cast<int32_t>(destination - pc); }

// encodeArmBranch's body, here so that the import loops have it inline.
inline uint32_t armBranchWord(uint32_t instruction, uint32_t location, uint32_t destination, bool toThumb) {
  const int32_t distance = branchDistance(location + 8, destination);
  const uint32_t words = static_cast<uint32_t>(distance / 4) & 0xFFFFFF;
  // BLX: the condition field holds its own opcode; the target's bit 1 is
  // clear, so the H bit stays 0.
  if (toThumb) return 0xFA000000u | words;
  return (instruction & 0xFF000000u) | words;
}

void reportFailure(const char* text) {
  showRuntimeError("%s", text);
  breakIfDebugRequested();
}

int32_t deviceArchitecture() { return getDeviceProperty(8); }
bool isOldArchitecture(int32_t architecture) { return architecture == 0 || architecture == 1; }

// Rows: image architecture; bit d set when it runs on device architecture d.
constexpr uint16_t bitsOf(std::initializer_list<int> devices) {
  uint16_t bits = 0;
  for (int device : devices) bits = static_cast<uint16_t>(bits | (1u << device));
  return bits;
}
constexpr uint16_t kArchitectureRuns[14] = {
    bitsOf({0, 2, 3, 4, 5, 6, 7, 8, 12}),     // ARM4T
    bitsOf({0, 1, 2, 3, 4, 5, 6, 7, 8, 12}),  // ARM4
    bitsOf({2, 3, 4, 5, 6, 7, 8, 12}),        // ARM5T
    bitsOf({3, 4, 5, 6, 7, 8, 12}),           // ARM5TE
    bitsOf({3, 4, 5, 6, 7, 8, 12}),           // ARM5TEJ
    bitsOf({5, 6, 7, 8, 12}),                 // ARM6
    bitsOf({6, 12}),                          // ARM6K
    bitsOf({7, 12}),                          // ARM6T2
    bitsOf({8, 12}),                          // ARM6Z
    bitsOf({9}),                              // X86
    bitsOf({10}),                             // PPC
    bitsOf({11}),                             // AMD64
    bitsOf({12}),                             // ARM7
    bitsOf({13}),                             // MIPS
};
constexpr const char* kArchitectureNames[14] = {"ARM4T",  "ARM4",  "ARM5T", "ARM5TE", "ARM5TEJ", "ARM6", "ARM6K",
                                                "ARM6T2", "ARM6Z", "X86",   "PPC",    "AMD64",   "ARM7", "MIPS"};

// Reads and drops size bytes, in chunks.
int skipImageBytes(uint32_t size, GameImage* image) {
  uint8_t scratch[4096];
  while (size > 0) {
    const uint32_t chunk = size < sizeof scratch ? size : static_cast<uint32_t>(sizeof scratch);
    if (readImageBlock(scratch, chunk, image) != 0) return 1;
    size -= chunk;
  }
  return 0;
}

// The section area grows as its bytes arrive, so that a header claiming a
// large area costs nothing until the file delivers it. 0, or 1 on a short
// read or a failed allocation (image->sectionBuffer owns what was read).
int readSectionArea(GameImage* image, uint32_t size) {
  uint32_t capacity = 0;
  uint32_t filled = 0;
  while (filled < size) {
    if (filled == capacity) {
      uint32_t grown = capacity == 0 ? kImageReadChunkBytes : capacity * 2;
      if (grown > size) grown = size;
      auto* buffer = static_cast<uint8_t*>(k7rReallocOS(image->sectionBuffer, grown, false));
      if (buffer == nullptr) return 1;
      image->sectionBuffer = buffer;
      capacity = grown;
    }
    const uint32_t want = capacity - filled;
    if (readImageBlock(image->sectionBuffer + filled, want, image) != 0) return 1;
    filled += want;
  }
  return 0;
}

// Linking state of one image: the hash index of the function table, the
// names of the current names section and the names nothing matched.
struct NameIndex {
  int16_t bucketHead[1024];
  int16_t next[kApiEntryCount];
};

// The function-table entry of a name (-1: not in the table) and the
// addresses an import of it may be given.
struct NameTarget {
  int32_t entry;
  uint32_t function;
  uint32_t stubArm;
  uint32_t stubThumb;
};

// A names section's names and what an import of each patches in: found
// once per name, not once per import record. Both arrays are owned.
struct NameTable {
  NameTarget* targets;
  const char** names;
  int32_t count;
};

// A section whose first records the read applies as the image's bytes
// arrive, while their words are still in the caches: a prefix of its
// records in their own order, each once its whole word has arrived and no
// record still to come of an earlier section can touch it. The link goes
// on from the first record not applied.
struct EarlySection {
  const uint8_t* body;  // where the link meets the section
  uint32_t type;
  uint32_t count;
  uint32_t applied;
  const NameTable* names;  // imports: the names section in force
  // Its offsets were found in rising order (every early section but the
  // last is checked before the read).
  bool inOrder;
};
constexpr int32_t kMaxEarlySections = 8;

// How far absolute words move: words of the code part by one delta, words
// of a split image's data part (those whose link address lies at or past
// the data's) by another. An unsplit image moves every word by the code's
// delta.
struct RelocationDeltas {
  uint32_t code;
  uint32_t dataLinkAddress;
  uint32_t data;
};

struct LinkContext {
  GameImage* image;
  const ApiTable* table;
  NameIndex* index;
  uint32_t linkBase;
  uint32_t memorySize;
  uint32_t codePartSize;  // code block bytes of the image (memory size when not split)
  bool thunks;
  int32_t architecture;
  RelocationDeltas deltas;
  // The names section in force.
  bool haveNames;
  NameTable names;
  // Missing names, each followed by "\n".
  char missing[kMissingListBytes];
  int32_t missingCount;
  // The sections the read applies early, in area order, and the names
  // sections in force for their imports.
  EarlySection early[kMaxEarlySections];
  int32_t earlyCount;
  NameTable earlyNames[kMaxEarlySections];
  int32_t earlyNameCount;
};

RelocationDeltas relocationDeltas(const GameImage* image, uint32_t linkBase) {
  RelocationDeltas deltas{};
  deltas.code = address32(image->codeBlock) - linkBase;
  if (image->codeSize == 0) {
    deltas.dataLinkAddress = 0;
    deltas.data = deltas.code;
  } else {
    deltas.dataLinkAddress = linkBase + image->codeSize;
    deltas.data = address32(image->dataBlock) - deltas.dataLinkAddress;
  }
  return deltas;
}

uint32_t relocatedWord(const RelocationDeltas& deltas, uint32_t value) {
  return value + (value < deltas.dataLinkAddress ? deltas.code : deltas.data);
}

void buildNameIndex(NameIndex* index, const ApiTable* table) {
  std::memset(index->bucketHead, 0xFF, sizeof index->bucketHead);
  for (int32_t i = 0; i < kApiEntryCount; ++i) {
    const uint32_t bucket = table->hashes[i] & 0x3FF;
    index->next[i] = index->bucketHead[bucket];
    index->bucketHead[bucket] = static_cast<int16_t>(i);
  }
}

int32_t findEntry(const LinkContext& link, uint32_t hash) {
  for (int32_t node = link.index->bucketHead[hash & 0x3FF]; node >= 0; node = link.index->next[node]) {
    if (link.table->hashes[node] == hash) return node;
  }
  return -1;
}

// The bytes of image offset in the block that holds them; null when the
// word of the given width does not lie wholly inside one block.
uint8_t* locate(const LinkContext& link, uint32_t offset, uint32_t width) {
  const GameImage* image = link.image;
  if (image->codeSize != 0 && offset >= image->codeSize) {
    const uint64_t inData = static_cast<uint64_t>(offset) - image->codeSize;
    if (inData + width > link.memorySize - image->codeSize) return nullptr;
    return image->dataBlock + inData;
  }
  if (static_cast<uint64_t>(offset) + width > link.codePartSize) return nullptr;
  return image->codeBlock + offset;
}

void noteMissing(LinkContext& link, const char* name) {
  // Compared as whole lines: a name that is part of another missing name is
  // still listed.
  const uint32_t nameLength = stringLength(name);
  for (const char* line = link.missing; *line != '\0';) {
    const char* end = std::strchr(line, '\n');
    if (end == nullptr) break;
    if (static_cast<uint32_t>(end - line) == nameLength && std::memcmp(line, name, nameLength) == 0) return;
    line = end + 1;
  }
  ++link.missingCount;
  if (stringLength(link.missing) > kMissingListStop) return;
  appendStringTruncated(link.missing, name, sizeof link.missing);
  appendStringTruncated(link.missing, "\n", sizeof link.missing);
}

void writeStubs(const LinkContext& link) {
  const GameImage* image = link.image;
  const bool old = isOldArchitecture(link.architecture);
  const bool stackSwitch = isStackSwitchEnabled();
  for (int32_t i = 0; i < kApiEntryCount; ++i) {
    uint8_t* stub = image->stubTable + static_cast<uint32_t>(i) * image->stubEntrySize;
    const ApiFunction function = link.table->functions[i];
    const uint32_t functionAddress = address32(reinterpret_cast<const void*>(function));
    uint32_t thunkAddress = 0;
    if (link.thunks) {
      const uint8_t flags = link.table->flags[i];
      const bool fast = (flags & kApiFastSwitch) != 0 &&
                        function != reinterpret_cast<ApiFunction>(&unavailableApiEntry) &&
                        !isApiEntryPlaceholder(function);
      thunkAddress =
          address32(selectHostThunk(stackSwitch, flags & kApiResultSizeMask, fast, (flags & kApiLockFree) != 0));
    }
    if (old) {
      store16(stub, 0x4778);      // bx pc
      store16(stub + 2, 0x46C0);  // nop
      store32(stub + 4, kThunkLoadTargetInstruction);
      store32(stub + 8, link.thunks ? kThunkJumpInstruction : 0xE12FFF1C);  // ldr pc / bx ip
      store32(stub + 12, functionAddress);
      if (link.thunks) store32(stub + 16, thunkAddress);
    } else if (link.thunks) {
      store32(stub, kThunkLoadTargetInstruction);
      store32(stub + 4, kThunkJumpInstruction);
      store32(stub + 8, functionAddress);
      store32(stub + 12, thunkAddress);
    } else {
      store32(stub, 0xE51FF004);  // ldr pc, [pc, #-4]
      store32(stub + 4, functionAddress);
    }
  }
}

void freeNameTable(NameTable& table) {
  freeOSMemory(table.targets);
  freeOSMemory(table.names);
  table = NameTable{};
}

enum class NamesRead { kDone, kMalformed, kNoMemory };

// Fills table (empty) from a names section's body. Reports nothing.
NamesRead resolveNames(const LinkContext& link, const uint8_t* body, uint32_t length, NameTable& table) {
  if (length < 2) return NamesRead::kMalformed;
  const int16_t count = static_cast<int16_t>(load16(body));
  if (count < 0) return NamesRead::kMalformed;
  table.targets = static_cast<NameTarget*>(k7rMallocOS(static_cast<uint32_t>(count) * sizeof(NameTarget) + 4, false));
  table.names = static_cast<const char**>(k7rMallocOS(static_cast<uint32_t>(count) * sizeof(char*) + 4, false));
  if (table.targets == nullptr || table.names == nullptr) return NamesRead::kNoMemory;
  uint32_t at = 2;
  for (int32_t i = 0; i < count; ++i) {
    const void* end = at < length ? std::memchr(body + at, '\0', length - at) : nullptr;
    if (end == nullptr) return NamesRead::kMalformed;
    const char* name = reinterpret_cast<const char*>(body + at);
    table.names[i] = name;
    NameTarget& target = table.targets[i];
    target.entry = findEntry(link, hashApiName(name));
    if (target.entry >= 0) {
      target.function = address32(reinterpret_cast<const void*>(link.table->functions[target.entry]));
      target.stubArm = stubArmEntry(link.image, target.entry);
      target.stubThumb = stubThumbEntry(link.image, target.entry);
    }
    at = static_cast<uint32_t>(static_cast<const uint8_t*>(end) - body) + 1;
  }
  table.count = count;
  return NamesRead::kDone;
}

// 0 on success; reports its own failures.
int readNames(LinkContext& link, const uint8_t* body, uint32_t length) {
  freeNameTable(link.names);
  link.haveNames = false;
  switch (resolveNames(link, body, length, link.names)) {
    case NamesRead::kDone: link.haveNames = true; return 0;
    case NamesRead::kMalformed: reportFailure("Symbol table error"); return 1;
    case NamesRead::kNoMemory: return 1;
  }
  return 1;
}

// How many of a section's first records the read applied.
uint32_t earlyApplied(const LinkContext& link, const uint8_t* body) {
  for (int32_t i = 0; i < link.earlyCount; ++i) {
    if (link.early[i].body == body) return link.early[i].applied;
  }
  return 0;
}

// The records the read applied early are passed over: they were checked
// by where their words lie.
int relocateAbsolute(LinkContext& link, const uint8_t* body, uint32_t length) {
  const GameImage* image = link.image;
  if (length < 4) {
    reportFailure(kIncorrectData);
    return 1;
  }
  const uint32_t count = load32(body);
  if (static_cast<uint64_t>(count) * 4 > length - 4) {
    reportFailure(kIncorrectData);
    return 1;
  }
  const uint32_t first = earlyApplied(link, body);
  const uint8_t* const offsets = body + 4;
  uint8_t* const codeBlock = image->codeBlock;
  const RelocationDeltas deltas = link.deltas;
  // When the words lie scattered over the image, most of them out of the
  // caches, each is asked for a few relocations ahead so that the misses
  // overlap instead of coming one after another. A prefetch never faults,
  // but only addresses inside the block are formed.
  constexpr uint32_t kPrefetchAhead = 16;
  if (image->codeSize == 0) {
    // The whole image in one block: every word moves by the same amount.
    const uint32_t limit = link.codePartSize;
    for (uint32_t i = first; i < count; ++i) {
      if (i + kPrefetchAhead < count) {
        const uint32_t ahead = load32(offsets + (i + kPrefetchAhead) * 4);
        if (ahead < limit) __builtin_prefetch(codeBlock + ahead, 1);
      }
      const uint32_t offset = load32(offsets + i * 4);
      if (offset > limit || limit - offset < 4) {
        reportFailure(kIncorrectData);
        return 1;
      }
      uint8_t* const word = codeBlock + offset;
      store32(word, load32(word) + deltas.code);
    }
    return 0;
  }
  for (uint32_t i = first; i < count; ++i) {
    if (i + kPrefetchAhead < count) {
      if (const uint8_t* ahead = locate(link, load32(offsets + (i + kPrefetchAhead) * 4), 4)) {
        __builtin_prefetch(ahead, 1);
      }
    }
    uint8_t* word = locate(link, load32(offsets + i * 4), 4);
    if (word == nullptr) {
      reportFailure(kIncorrectData);
      return 1;
    }
    store32(word, relocatedWord(deltas, load32(word)));
  }
  return 0;
}

enum class ImportKind { kArmBranch, kThumbCall, kPointer };

// The block offsets of an image in one block: a word lies there when it
// ends within the code part. Kept in locals: the words the import loop
// writes are bytes, which may alias anything, so fields read through the
// link would be read again after every store.
struct OneBlockWords {
  uint8_t* block;
  uint32_t limit;
  uint8_t* operator()(uint32_t offset) const { return offset > limit || limit - offset < 4 ? nullptr : block + offset; }
  // Only a hint: a word that starts in the block is worth asking for.
  void prefetch(uint32_t offset) const {
    if (offset < limit) __builtin_prefetch(block + offset, 1);
  }
};

// The block offsets of an image in two blocks, through locate.
struct SplitImageWords {
  const LinkContext* link;
  uint8_t* operator()(uint32_t offset) const { return locate(*link, offset, 4); }
  void prefetch(uint32_t offset) const {
    if (const uint8_t* word = locate(*link, offset, 4)) __builtin_prefetch(word, 1);
  }
};

// Patches the word at location as an import of name (found in the table)
// asks; false, with nothing written, when the call's stub lies out of its
// reach.
template <ImportKind kKind>
inline bool patchImport(uint8_t* location, const NameTarget& name, bool thunks, bool old) {
  if constexpr (kKind == ImportKind::kPointer) {
    store32(location, thunks || old ? name.stubArm : name.function);
    return true;
  }
  const uint32_t at = address32(location);
  const bool thumbTarget = (name.function & 1) != 0;
  const uint32_t target = name.function & ~1u;
  if constexpr (kKind == ImportKind::kThumbCall) {
    int32_t distance = branchDistance(at + 4, target);
    const bool direct = !thunks && distance >= 0 && distance < kThumbReach && !(!thumbTarget && old);
    if (!direct) {
      distance = branchDistance(at + 4, name.stubThumb);
      if (distance < -kThumbReach || distance >= kThumbReach) return false;
    }
    const bool blForm = (direct && thumbTarget) || old;
    uint16_t first = load16(location);
    uint16_t second = load16(location + 2);
    encodeThumbCall(&first, &second, at, direct ? target : name.stubThumb, blForm);
    store16(location, first);
    store16(location + 2, second);
  } else {
    const uint32_t instruction = load32(location);
    int32_t distance = branchDistance(at + 8, target);
    const bool inRange = !thunks && distance >= 0 && distance < kArmReach;
    const bool direct = inRange && (!thumbTarget || (!old && (instruction >> 24) == 0xEB && (target & 2) == 0));
    if (!direct) {
      distance = branchDistance(at + 8, name.stubArm);
      if (distance < -kArmReach || distance >= kArmReach) return false;
    }
    store32(location, armBranchWord(instruction, at, direct ? target : name.stubArm, direct && thumbTarget));
  }
  return true;
}

// The record's two halves of the offset, high first, as one word.
uint32_t importOffset(const uint8_t* record) {
  const uint32_t halves = load32(record);
  return (halves << 16) | (halves >> 16);
}

// Binds records first..count-1; the ones before first the read bound.
template <ImportKind kKind, class Words>
int bindImportRecords(LinkContext& link, const uint8_t* records, uint32_t first, uint32_t count, Words words) {
  const NameTarget* const targets = link.names.targets;
  const uint32_t nameCount = static_cast<uint32_t>(link.names.count);
  const bool thunks = link.thunks;
  const bool old = isOldArchitecture(link.architecture);
  // As for absolute words: the patched words lie far apart, so each is asked
  // for a few records ahead.
  constexpr uint32_t kPrefetchAhead = 8;
  for (uint32_t i = first; i < count; ++i) {
    const uint8_t* record = records + i * 6;
    if (i + kPrefetchAhead < count) words.prefetch(importOffset(record + kPrefetchAhead * 6));
    const uint16_t nameIndex = load16(record + 4);
    uint8_t* const location = words(importOffset(record));
    if (nameIndex >= nameCount || location == nullptr) {
      reportFailure(kIncorrectData);
      return 1;
    }
    const NameTarget name = targets[nameIndex];
    if (name.entry < 0) {
      noteMissing(link, link.names.names[nameIndex]);
      continue;
    }
    if (!patchImport<kKind>(location, name, thunks, old)) {
      const uint32_t at = address32(location);
      if constexpr (kKind == ImportKind::kThumbCall) {
        showRuntimeError("Thumb relocation out of range! %p -> %p ", pointerOf(at), pointerOf(name.stubThumb));
      } else {
        showRuntimeError("ARM relocation out of range! %p -> %p ", pointerOf(at), pointerOf(name.stubArm));
      }
      breakIfDebugRequested();
      return 1;
    }
  }
  return 0;
}

template <ImportKind kKind>
int bindImportRecords(LinkContext& link, const uint8_t* records, uint32_t first, uint32_t count) {
  if (link.image->codeSize == 0) {
    return bindImportRecords<kKind>(link, records, first, count,
                                    OneBlockWords{link.image->codeBlock, link.codePartSize});
  }
  return bindImportRecords<kKind>(link, records, first, count, SplitImageWords{&link});
}

// The records the read bound early are passed over: it bound only records
// whose word lies in the block, whose name it found and whose call reaches.
int bindImports(LinkContext& link, const uint8_t* body, uint32_t length, ImportKind kind) {
  if (!link.haveNames) {
    reportFailure("Symbol table error");
    return 1;
  }
  if (length < 4) {
    reportFailure(kIncorrectData);
    return 1;
  }
  const uint32_t count = load32(body);
  if (static_cast<uint64_t>(count) * 6 > length - 4) {
    reportFailure(kIncorrectData);
    return 1;
  }
  if (kind == ImportKind::kThumbCall && count > 0 && link.architecture == 1) {
    reportFailure("This k7r image contains thumb code, it cannot run on a ARM4 processor");
    return 1;
  }
  const uint32_t first = earlyApplied(link, body);
  switch (kind) {
    case ImportKind::kPointer: return bindImportRecords<ImportKind::kPointer>(link, body + 4, first, count);
    case ImportKind::kThumbCall: return bindImportRecords<ImportKind::kThumbCall>(link, body + 4, first, count);
    case ImportKind::kArmBranch: break;
  }
  return bindImportRecords<ImportKind::kArmBranch>(link, body + 4, first, count);
}

// Walks the section area; 0 when every section applied and every import
// found its entry.
int linkImage(LinkContext& link, const uint8_t* area, uint32_t areaSize) {
  uint32_t at = 0;
  int result = 0;
  while (at < areaSize && result == 0) {
    if (areaSize - at < 8) {
      reportFailure(kIncorrectData);
      return 1;
    }
    const uint32_t type = load32(area + at);
    const uint32_t length = load32(area + at + 4);
    if (length < 8 || length > areaSize - at) {
      reportFailure(kIncorrectData);
      return 1;
    }
    const uint8_t* body = area + at + 8;
    const uint32_t bodyLength = length - 8;
    switch (type) {
      case kSectionNames: result = readNames(link, body, bodyLength); break;
      case kSectionAbsoluteRelocations: result = relocateAbsolute(link, body, bodyLength); break;
      case kSectionArmBranchImports: result = bindImports(link, body, bodyLength, ImportKind::kArmBranch); break;
      case kSectionThumbCallImports: result = bindImports(link, body, bodyLength, ImportKind::kThumbCall); break;
      case kSectionPointerImports: result = bindImports(link, body, bodyLength, ImportKind::kPointer); break;
      default:
        showRuntimeError("Unknown section type %d", static_cast<int>(type));
        breakIfDebugRequested();
        return 1;
    }
    at += length;
  }
  if (result != 0) return result;
  // Every missing name of every import section in one report.
  if (link.missingCount > 0) {
    if (link.missing[0] == '\0') {
      showRuntimeError("Error loading sld!\n %d functions required by loader but not defined in launcher\n",
                       static_cast<int>(link.missingCount));
    } else {
      showRuntimeError("Error loading k7r!\n Functions required by game but not defined in loader:\n%s", link.missing);
    }
    breakIfDebugRequested();
    return 1;
  }
  return 0;
}

void freeImage(GameImage* image) {
  if (image == nullptr) return;
  freeOSMemory(image->sectionBuffer);
  freeOSMemory(image->trailingBuffer);
  freeOSMemory(image->additionalBuffer);
  freeOSMemory(image->nameIndex);
  freeOSMemory(image->dataBlock);
  if (image->codeBlock != nullptr) freeCodeMemory(image->codeBlock);
  freeLoaderMemory(image);
}

int32_t applicationSize = 0;

}  // namespace

uint32_t encodeArmBranch(uint32_t instruction, uint32_t location, uint32_t destination, bool toThumb) {
  return armBranchWord(instruction, location, destination, toThumb);
}

void encodeThumbCall(uint16_t* first, uint16_t* second, uint32_t location, uint32_t destination, bool blForm) {
  int32_t halfwords = branchDistance(location + 4, destination) / 2;
  // BLX lands on a word boundary of the aligned pc: round before both halves
  // are written, so that a carry reaches the high half too.
  if (!blForm) halfwords = (halfwords + 1) & ~1;
  *first = static_cast<uint16_t>((*first & 0xF800) | ((halfwords >> 11) & 0x7FF));
  // BL has bit 12 of the second half set, BLX clear, whatever form the
  // compiler left there.
  *second = static_cast<uint16_t>((*second & 0xE800) | (blForm ? 0x1000 : 0) | (halfwords & 0x7FF));
}

ImageHeaderFields parseImageHeader(const uint8_t* header) {
  ImageHeaderFields fields{};
  fields.signature = load32(header);
  fields.versionWord = load32(header + 4);
  fields.architecture = header[10];
  fields.needsFloatingPoint = header[11];
  fields.sectionAreaSize = load32(header + 16);
  fields.fileSize = load32(header + 24);
  fields.memorySize = load32(header + 28);
  fields.trailingSize = load32(header + 36);
  fields.entryOffset = load32(header + 40);
  fields.headerAreaSize = load32(header + 44);
  fields.embeddedConfigSize = load32(header + 48);
  fields.linkBase = load32(header + 52);
  fields.additionalPresent = load32(header + 56);
  fields.additionalSize = load32(header + 60);
  return fields;
}

bool isArchitectureCompatible(int32_t image, int32_t device) {
  if (image < 0 || image > 13 || device < 0 || device > 13) return false;
  return (kArchitectureRuns[image] >> device) & 1;
}

const char* architectureName(int32_t architecture) {
  return architecture >= 0 && architecture <= 13 ? kArchitectureNames[architecture] : "";
}

void checkImageCompatibility(int32_t major, int32_t minor, int32_t revision, int32_t architecture,
                             bool needsFloatingPoint) {
  // The marker file is looked for last, and only for an image that would
  // warn: the look-up costs a listing of the data folder and a few file
  // system calls at every load, and its answer matters only then.
  const bool warns = major != 1 && !(major == kLoaderMajor && minor <= kLoaderMinor) &&
                     !hostServices().readConfigBool("SysAppVersionPermitNewer", false) &&
                     !hostServices().versionMismatchFileExists();
  if (warns) {
    showRuntimeError(
        "Game K7R version %d.%d.%d is incompatible with loader K7R version %d.%d.%d\n(%s)\nThere may be unexpected "
        "behaviour\n",
        major, minor, revision, kLoaderMajor, kLoaderMinor, kLoaderRevision,
        major == kLoaderMajor ? "Game minor version number is greater" : "Major versions are different");
  }
  if (architecture > 13) {
    showRuntimeError("Unknown processor architecture %d in game binary", architecture);
    return;
  }
  int32_t device = deviceArchitecture();
  if (device == -1) device = 0;
  if (!isArchitectureCompatible(architecture, device)) {
    showRuntimeError(
        "Architecture %s used by this application is not compatible with this device's architecture(%s). This "
        "application is likely to crash.",
        architectureName(architecture), architectureName(device));
  }
  if (needsFloatingPoint && getDeviceProperty(16) == 0) {
    showRuntimeError(
        "This application was build to run on devices with floating point units.  This application is likely to "
        "crash");
  }
}

int readImageBlock(void* buffer, uint32_t size, GameImage* image) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  while (size > 0) {
    const uint32_t chunk = size < kImageReadChunkBytes ? size : kImageReadChunkBytes;
    const int32_t got = image->read(bytes, static_cast<int32_t>(chunk), image->readContext);
    if (got != static_cast<int32_t>(chunk)) return 1;
    image->bytesRead += static_cast<int32_t>(chunk);
    bytes += chunk;
    size -= chunk;
    if (isSubsystemInitialised(kSubsystemDevice)) yieldToRuntime(0);
    if (isQuitRequested()) {
      readStoppedByQuit = true;
      return 1;
    }
  }
  return 0;
}

bool wasImageReadStoppedByQuit() { return readStoppedByQuit; }
GameImage* getImageBeingRead() { return imageBeingRead; }
int32_t getImageApplicationSize() { return applicationSize; }

uint32_t stubArmEntry(const GameImage* image, int32_t entry) {
  const uint32_t start = address32(image->stubTable + static_cast<uint32_t>(entry) * image->stubEntrySize);
  return image->thumbStubs ? start + 4 : start;
}

uint32_t stubThumbEntry(const GameImage* image, int32_t entry) {
  return address32(image->stubTable + static_cast<uint32_t>(entry) * image->stubEntrySize);
}

namespace {

// How a step of the image read ended. A failed read is reported as such
// unless a quit request stopped it; the other failures report themselves.
enum class ImageStep { kDone, kFailed, kReadFailed };

// What the header says about the image and where its parts go.
struct ImageLayout {
  ImageHeaderFields fields;
  int32_t major;
  int32_t minor;
  uint32_t linkBase;
  uint32_t headerConsumed;  // header bytes read so far
  // Code and data apart (the header extension gives a code size), or one
  // block of memorySize bytes.
  bool split;
  uint32_t codePart;
  bool thunks;
  int32_t architecture;
  // Offsets in the code block: the stubs after the code part, the dynamic
  // thunk space (with thunks) after the stubs.
  uint32_t stubOffset;
  uint32_t stubBytes;
  uint32_t thunkOffset;
  // Bytes of the file that go into the code block; the rest go to the data
  // block.
  uint32_t codeFileBytes;
  // Made before the image's bytes are read, so that the read can apply the
  // first sections' records as the bytes arrive; null when the function
  // table is not built or memory ran out (the link then fails).
  LinkContext* link;
};

// Reads the fixed header and takes the image's version: a new-format word
// (major and minor bytes) is checked against the loader's, an old one must
// be 1.5 or older, and 1.4 and older load at 0x8000.
ImageStep readImageHeader(GameImage* image, ImageLayout& layout) {
  if (readImageBlock(image->header, kGameImageHeaderBytes, image) != 0) return ImageStep::kReadFailed;
  const ImageHeaderFields fields = parseImageHeader(image->header);
  layout.fields = fields;
  layout.headerConsumed = kGameImageHeaderBytes;
  if (fields.signature != kGameImageSignature) {
    reportFailure(kIncorrectData);
    return ImageStep::kFailed;
  }

  DeviceState* device = getDeviceState();
  layout.linkBase = fields.linkBase;
  if ((fields.versionWord >> 16) & 0xFF) {
    layout.major = static_cast<int32_t>((fields.versionWord >> 16) & 0xFF);
    layout.minor = static_cast<int32_t>((fields.versionWord >> 8) & 0xFF);
    device->imageMajor = static_cast<uint8_t>(layout.major);
    device->imageMinor = static_cast<uint8_t>(layout.minor);
    device->imageArchitecture = fields.architecture;
    device->imageNeedsFloatingPoint = fields.needsFloatingPoint;
    checkImageCompatibility(layout.major, layout.minor, static_cast<int32_t>(fields.versionWord & 0xFF),
                            fields.architecture, fields.needsFloatingPoint != 0);
    return ImageStep::kDone;
  }
  layout.major = static_cast<int32_t>(fields.versionWord) >> 12;
  layout.minor = static_cast<int32_t>(fields.versionWord & 0xFF);
  device->imageMajor = static_cast<uint8_t>(layout.major);
  device->imageMinor = static_cast<uint8_t>(layout.minor);
  if (layout.major != 1 || layout.minor > 5) {
    showRuntimeError("Application built for K7R version %d.%d, which is not compatible with current version %d.%d",
                     layout.major, layout.minor, 1, 5);
    breakIfDebugRequested();
    return ImageStep::kFailed;
  }
  if (layout.minor < 5) layout.linkBase = 0x8000;
  return ImageStep::kDone;
}

// From version 4.10 on: the header extension's length word and, when the
// extension holds one, the code size of a split image.
ImageStep readHeaderExtension(GameImage* image, ImageLayout& layout) {
  if (layout.major < 4 || (layout.major == 4 && layout.minor < 10)) return ImageStep::kDone;
  uint8_t word[4];
  if (readImageBlock(word, 4, image) != 0) return ImageStep::kReadFailed;
  image->extensionLength = load32(word);
  layout.headerConsumed += 4;
  if (image->extensionLength > 4) {
    const uint32_t extra = (image->extensionLength > 8 ? 8 : image->extensionLength) - 4;
    uint8_t size[4] = {0, 0, 0, 0};
    if (readImageBlock(size, extra, image) != 0) return ImageStep::kReadFailed;
    image->codeSize = load32(size);
    layout.headerConsumed += extra;
  }
  return ImageStep::kDone;
}

// Sizes that cannot describe an image are refused before anything is
// allocated or read on their word.
bool areImageSizesSound(const GameImage* image, const ImageLayout& layout) {
  const ImageHeaderFields& fields = layout.fields;
  return fields.memorySize <= kMaxImageBytes && fields.fileSize <= fields.memorySize &&
         image->codeSize <= fields.memorySize && fields.headerAreaSize >= layout.headerConsumed &&
         fields.sectionAreaSize <= kMaxSectionAreaBytes && fields.entryOffset < layout.codePart;
}

// Lays out and allocates the code block (code part, stubs, dynamic thunk
// space) and, for a split image, the data block.
bool allocateImageBlocks(GameImage* image, ImageLayout& layout) {
  layout.architecture = deviceArchitecture();
  const bool old = isOldArchitecture(layout.architecture);
  layout.thunks = areThunksEnabled();
  image->stubEntrySize = old ? (layout.thunks ? 20 : 16) : (layout.thunks ? 16 : 8);
  image->thumbStubs = old ? 1 : 0;
  // Stubs are code: they start on an 8-byte boundary whatever the image's size.
  layout.stubOffset = alignUp(layout.codePart, 8);
  layout.stubBytes = kApiEntryCount * image->stubEntrySize;
  layout.thunkOffset = alignUp(layout.stubOffset + layout.stubBytes, 16);
  image->codeBlockSize =
      layout.thunks ? layout.thunkOffset + kDynamicThunkSpaceBytes : layout.stubOffset + layout.stubBytes;
  image->codeBlock = static_cast<uint8_t*>(allocCodeMemory(image->codeBlockSize));
  if (image->codeBlock == nullptr) return false;
  if (layout.split) {
    const uint32_t dataBytes = layout.fields.memorySize - image->codeSize;
    image->dataBlock = static_cast<uint8_t*>(k7rMallocOS(dataBytes != 0 ? dataBytes : 1, false));
    if (image->dataBlock == nullptr) return false;
  }
  image->stubTable = image->codeBlock + layout.stubOffset;
  if (layout.thunks) initDynamicThunkSpace(image->codeBlock + layout.thunkOffset);
  return true;
}

// Whether a section's records name their words in rising address order,
// equal offsets allowed.
bool isInAddressOrder(uint32_t type, const uint8_t* records, uint32_t count) {
  if (count < 2) return true;
  if (type == kSectionAbsoluteRelocations) {
    // Without an early exit, in blocks whose bound the compiler knows, the
    // comparisons of a long table run several to an instruction.
    constexpr uint32_t kBlock = 64;
    uint32_t disorder = 0;
    uint32_t i = 0;
    for (; i + kBlock < count; i += kBlock) {
      const uint8_t* const block = records + i * 4;
      for (uint32_t k = 0; k < kBlock; ++k) disorder |= load32(block + (k + 1) * 4) < load32(block + k * 4) ? 1u : 0u;
      if (disorder != 0) return false;
    }
    for (; i + 1 < count; ++i) {
      if (load32(records + (i + 1) * 4) < load32(records + i * 4)) return false;
    }
    return true;
  }
  uint32_t previous = importOffset(records);
  for (uint32_t i = 1; i < count; ++i) {
    const uint32_t offset = importOffset(records + i * 6);
    if (offset < previous) return false;
    previous = offset;
  }
  return true;
}

// Picks the sections the read applies early, walking the area as the link
// does: the patching sections from the first on, while every one before
// the last lists its words in address order (so that a record still to
// come of an earlier section lies at or past the one it waits at), with
// the names in force resolved for imports. A section that the link would
// refuse, or a names section it would refuse, ends the walk: it and the
// sections after it are the link's alone. Reports nothing.
void findEarlySections(LinkContext& link, const uint8_t* area, uint32_t areaSize) {
  const NameTable* names = nullptr;
  uint32_t at = 0;
  while (at < areaSize && areaSize - at >= 8 && link.earlyCount < kMaxEarlySections) {
    const uint32_t type = load32(area + at);
    const uint32_t length = load32(area + at + 4);
    if (length < 8 || length > areaSize - at) return;
    const uint8_t* body = area + at + 8;
    const uint32_t bodyLength = length - 8;
    at += length;
    if (type == kSectionNames) {
      if (link.earlyNameCount == kMaxEarlySections) return;
      NameTable& table = link.earlyNames[link.earlyNameCount++];
      if (resolveNames(link, body, bodyLength, table) != NamesRead::kDone) return;
      names = &table;
      continue;
    }
    if (type > kSectionPointerImports || bodyLength < 4) return;
    // A section after another needs the other's words in address order;
    // the last one's order is its own affair (its records apply in turn).
    if (link.earlyCount > 0) {
      EarlySection& before = link.early[link.earlyCount - 1];
      if (!isInAddressOrder(before.type, before.body + 4, before.count)) return;
      before.inOrder = true;
    }
    const uint32_t count = load32(body);
    if (type == kSectionAbsoluteRelocations) {
      if (static_cast<uint64_t>(count) * 4 > bodyLength - 4) return;
    } else {
      if (names == nullptr || static_cast<uint64_t>(count) * 6 > bodyLength - 4) return;
      if (type == kSectionThumbCallImports && count > 0 && link.architecture == 1) return;
    }
    link.early[link.earlyCount++] = EarlySection{body, type, count, 0, names, false};
  }
}

// Binds records from first on while each one's word ends at or before
// bound in the code block, its name is found and its call reaches; returns
// the first record not bound.
template <ImportKind kKind>
uint32_t bindArrivedImports(const LinkContext& link, const EarlySection& section, uint32_t bound) {
  const NameTarget* const targets = section.names->targets;
  const uint32_t nameCount = static_cast<uint32_t>(section.names->count);
  uint8_t* const codeBlock = link.image->codeBlock;
  const bool thunks = link.thunks;
  const bool old = isOldArchitecture(link.architecture);
  const uint8_t* const records = section.body + 4;
  const uint32_t lastOffset = bound - 4;
  uint32_t i = section.applied;
  for (; i < section.count; ++i) {
    const uint8_t* const record = records + i * 6;
    const uint32_t offset = importOffset(record);
    const uint16_t nameIndex = load16(record + 4);
    if (offset > lastOffset || nameIndex >= nameCount) break;
    const NameTarget& name = targets[nameIndex];
    if (name.entry < 0 || !patchImport<kKind>(codeBlock + offset, name, thunks, old)) break;
  }
  return i;
}

// Applies the early records whose words lie wholly within the first
// received bytes of the code block (so in its code part: no record needs a
// bound of its own) and end at or before the next record to come of every
// earlier early section. An import waits for the link when its name is
// missing or its stub out of reach, so that the link reports it.
void applyEarlyRecords(LinkContext& link, uint32_t received) {
  uint8_t* const codeBlock = link.image->codeBlock;
  const bool split = link.image->codeSize != 0;
  uint32_t bound = received;
  for (int32_t s = 0; s < link.earlyCount && bound >= 4; ++s) {
    EarlySection& section = link.early[s];
    const uint8_t* const records = section.body + 4;
    const uint32_t count = section.count;
    uint32_t i = section.applied;
    switch (section.type) {
      case kSectionAbsoluteRelocations: {
        const uint32_t lastOffset = bound - 4;
        const RelocationDeltas deltas = link.deltas;
        if (!split && section.inOrder) {
          // In order, the records that fit are the ones before the first
          // offset past the bound: found once, then applied without a test.
          uint32_t low = i;
          uint32_t high = count;
          while (low < high) {
            const uint32_t middle = low + (high - low) / 2;
            if (load32(records + middle * 4) > lastOffset) {
              high = middle;
            } else {
              low = middle + 1;
            }
          }
          const uint32_t delta = deltas.code;
          for (const uint8_t *record = records + i * 4, *const end = records + low * 4; record != end; record += 4) {
            uint8_t* const word = codeBlock + load32(record);
            store32(word, load32(word) + delta);
          }
          i = low;
        } else if (!split) {
          for (; i < count; ++i) {
            const uint32_t offset = load32(records + i * 4);
            if (offset > lastOffset) break;
            store32(codeBlock + offset, load32(codeBlock + offset) + deltas.code);
          }
        } else {
          for (; i < count; ++i) {
            const uint32_t offset = load32(records + i * 4);
            if (offset > lastOffset) break;
            store32(codeBlock + offset, relocatedWord(deltas, load32(codeBlock + offset)));
          }
        }
        if (i < count) bound = std::min(bound, load32(records + i * 4));
        break;
      }
      case kSectionArmBranchImports: i = bindArrivedImports<ImportKind::kArmBranch>(link, section, bound); break;
      case kSectionThumbCallImports: i = bindArrivedImports<ImportKind::kThumbCall>(link, section, bound); break;
      default: i = bindArrivedImports<ImportKind::kPointer>(link, section, bound); break;
    }
    if (section.type != kSectionAbsoluteRelocations && i < count)
      bound = std::min(bound, importOffset(records + i * 6));
    section.applied = i;
  }
}

// The rest of the file: the section area and the image's bytes. The header
// area's rest, the embedded configuration, the trailing and the
// additional-data blocks are read past: nothing in them is used.
ImageStep readImageBody(GameImage* image, ImageLayout& layout) {
  const ImageHeaderFields& fields = layout.fields;
  if (skipImageBytes(fields.headerAreaSize - layout.headerConsumed, image) != 0) return ImageStep::kReadFailed;
  if (skipImageBytes(fields.embeddedConfigSize, image) != 0) return ImageStep::kReadFailed;
  if (readSectionArea(image, fields.sectionAreaSize) != 0) return ImageStep::kReadFailed;
  layout.codeFileBytes = layout.split && image->codeSize < fields.fileSize ? image->codeSize : fields.fileSize;
  if (layout.link != nullptr) findEarlySections(*layout.link, image->sectionBuffer, fields.sectionAreaSize);
  for (uint32_t at = 0; at < layout.codeFileBytes;) {
    const uint32_t rest = layout.codeFileBytes - at;
    const uint32_t chunk = rest < kImageReadChunkBytes ? rest : kImageReadChunkBytes;
    if (readImageBlock(image->codeBlock + at, chunk, image) != 0) return ImageStep::kReadFailed;
    at += chunk;
    if (layout.link != nullptr) applyEarlyRecords(*layout.link, at);
  }
  if (readImageBlock(image->dataBlock, fields.fileSize - layout.codeFileBytes, image) != 0) {
    return ImageStep::kReadFailed;
  }
  if (fields.trailingSize != 0 && fields.trailingSize != 0xFFFFFFFFu &&
      skipImageBytes(fields.trailingSize, image) != 0) {
    return ImageStep::kReadFailed;
  }
  if (fields.additionalPresent != 0 && skipImageBytes(fields.additionalSize, image) != 0) {
    return ImageStep::kReadFailed;
  }
  return ImageStep::kDone;
}

void freeLinkContext(LinkContext* link) {
  if (link == nullptr) return;
  freeNameTable(link->names);
  for (int32_t i = 0; i < link->earlyNameCount; ++i) freeNameTable(link->earlyNames[i]);
  freeOSMemory(link);
}

// The link's state against the loader's function table, with the stubs
// written (they lie past the code part, where no byte of the file goes).
// The name index lives in the image until the link ends (freeImage frees
// it on a failure). Null when the table is not built or memory ran out.
LinkContext* startLink(GameImage* image, const ImageLayout& layout) {
  const ApiTable* table = &loaderApiTable();
  if (table->functions == nullptr || table->hashes == nullptr) return nullptr;
  auto* link = static_cast<LinkContext*>(k7rMallocOS(sizeof(LinkContext), false));
  auto* index = static_cast<NameIndex*>(k7rMallocOS(sizeof(NameIndex), false));
  image->nameIndex = index;
  if (link == nullptr || index == nullptr) {
    freeOSMemory(link);
    return nullptr;
  }
  std::memset(link, 0, sizeof *link);
  link->image = image;
  link->table = table;
  link->index = index;
  link->linkBase = layout.linkBase;
  link->memorySize = layout.fields.memorySize;
  link->codePartSize = layout.codePart;
  link->thunks = layout.thunks;
  link->architecture = layout.architecture;
  link->deltas = relocationDeltas(image, layout.linkBase);
  buildNameIndex(index, table);
  writeStubs(*link);
  return link;
}

// Binds and relocates what the read left, then frees the link's state.
bool linkImageBody(GameImage* image, ImageLayout& layout) {
  LinkContext* link = layout.link;
  layout.link = nullptr;
  if (link == nullptr) return false;
  const bool linked = linkImage(*link, image->sectionBuffer, layout.fields.sectionAreaSize) == 0;
  freeLinkContext(link);
  if (!linked) return false;
  freeOSMemory(image->nameIndex);
  image->nameIndex = nullptr;
  return true;
}

// Zeroes the memory past the file's bytes (the image's bss).
void zeroPastFileBytes(GameImage* image, const ImageLayout& layout) {
  const ImageHeaderFields& fields = layout.fields;
  if (layout.codeFileBytes < layout.codePart) {
    std::memset(image->codeBlock + layout.codeFileBytes, 0, layout.codePart - layout.codeFileBytes);
  }
  if (layout.split) {
    const uint32_t dataFileBytes = fields.fileSize - layout.codeFileBytes;
    std::memset(image->dataBlock + dataFileBytes, 0, fields.memorySize - image->codeSize - dataFileBytes);
  }
}

// Zeroes the bss again, so that it reads as zeros whatever the link wrote
// there, protects a split image's code pages, and makes the written code
// visible to the processor.
void finishImage(GameImage* image, const ImageLayout& layout) {
  zeroPastFileBytes(image, layout);
  if (layout.split) {
    protectPages(image->codeBlock, alignUp(layout.stubOffset + layout.stubBytes, kPageBytes), 5);
    if (layout.thunks) {
      const uint32_t first = layout.thunkOffset & ~(kPageBytes - 1);
      protectPages(image->codeBlock + first, alignUp(layout.thunkOffset + kDynamicThunkSpaceBytes, kPageBytes) - first,
                   7);
    }
  }
  freeOSMemory(image->sectionBuffer);
  image->sectionBuffer = nullptr;
  flushInstructionCache(image->codeBlock, image->codeBlockSize);
}

GameImage* abandonImage(GameImage* image, ImageLayout& layout, ImageStep step) {
  if (step == ImageStep::kReadFailed && !readStoppedByQuit) reportFailure(kReadFailed);
  freeLinkContext(layout.link);
  layout.link = nullptr;
  freeImage(image);
  imageBeingRead = nullptr;
  return nullptr;
}

}  // namespace

GameImage* readGameImage(const char* hostPath, ImageReadFunction read, void* context) {
  readStoppedByQuit = false;
  auto* image = static_cast<GameImage*>(allocLoaderMemory(sizeof(GameImage)));
  if (image == nullptr) return nullptr;
  imageBeingRead = image;
  copyStringTruncated(image->hostPath, hostPath != nullptr ? hostPath : "", sizeof image->hostPath);
  image->read = read;
  image->readContext = context;

  ImageLayout layout{};
  if (const ImageStep step = readImageHeader(image, layout); step != ImageStep::kDone) {
    return abandonImage(image, layout, step);
  }
  if (const ImageStep step = readHeaderExtension(image, layout); step != ImageStep::kDone) {
    return abandonImage(image, layout, step);
  }
  applicationSize = static_cast<int32_t>(layout.fields.memorySize);
  layout.split = image->codeSize != 0;
  layout.codePart = layout.split ? image->codeSize : layout.fields.memorySize;
  if (!areImageSizesSound(image, layout)) {
    reportFailure(kIncorrectData);
    return abandonImage(image, layout, ImageStep::kFailed);
  }
  if (!allocateImageBlocks(image, layout)) return abandonImage(image, layout, ImageStep::kFailed);
  layout.link = startLink(image, layout);
  if (const ImageStep step = readImageBody(image, layout); step != ImageStep::kDone) {
    return abandonImage(image, layout, step);
  }
  // The link reads words that end, or lie wholly, in the bss: a split
  // image's absolute word picks its block by its whole value, an ARM call
  // its stub by its top byte. Zeroed first, the bss gives them the zeros it
  // will hold, not what the block held before (a spare code block holds the
  // image unloaded last, a data block what the heap left).
  zeroPastFileBytes(image, layout);
  if (!linkImageBody(image, layout)) return abandonImage(image, layout, ImageStep::kFailed);
  finishImage(image, layout);
  imageBeingRead = nullptr;
  return image;
}

void* getImageEntry(const GameImage* image) { return image->codeBlock + parseImageHeader(image->header).entryOffset; }

void unloadGameImage(GameImage* image) { freeImage(image); }

}  // namespace k7r
