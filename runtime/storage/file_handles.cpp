// File handles, the shared buffer, text mode and files over memory buffers.
#include <climits>
#include <cstring>

#include "runtime/kernel/error_state.h"
#include "runtime/kernel/string_helpers.h"
#include "runtime/kernel/subsystems.h"
#include "runtime/storage/file_api.h"
#include "runtime/storage/file_internal.h"
#include "runtime/storage/file_system.h"

namespace k7r {

namespace {

// Serves open files through handles on top of the operations each drive supplies. A handle leads
// to a record holding the drive, the drive's own handle and the flags; reads and writes then pass
// through one shared buffer that belongs to one record at a time. Before the buffer changes hands,
// flushSharedBuffer writes its pending bytes or seeks back over unread ones, so the drive's
// position matches the logical one again. Text mode adds its line-end rule above the buffer, and
// records marked kFileDirect pass their data straight to the drive. Files over memory use the same
// records with a drive outside the table.
FileSystemState& state() { return *fileSystemState(); }

void fileError(int32_t code, int32_t severity) { setSubsystemError(kErrorIndexFile, code, severity); }

bool isInsideInternalUse() {
  ThreadState* thread = getThreadState();
  return thread != nullptr && thread->internalUseDepth > 0;
}

// The internal record counts as taken from its claim on, not only once its
// drive handle is set: an open that copies a file to ram:// on the way opens
// files of its own before its drive handle exists.
bool internalRecordFree() {
  const FileRecord& record = state().internalRecord;
  return record.driveHandle == nullptr && record.flags == 0;
}

// The record a handle names, or null after error 1. The internal handle
// names a record only while it is taken.
FileRecord* recordOf(FileHandle handle) {
  if (handle == kInternalFileHandle && !internalRecordFree()) return &state().internalRecord;
  if (handle >= kFirstFileHandle && handle < kFirstFileHandle + kFileSlotCount) {
    const int32_t slot = static_cast<int32_t>(handle - kFirstFileHandle);
    if (state().fileInUse[slot] != 0) return &state().files[slot];
  }
  fileError(1, 2);
  return nullptr;
}

FileRecord* claimRecord(FileHandle* handle) {
  // The internal record is tried first for a thread inside internal use. Setting its flag at once
  // marks it as taken, so a second open made during the same internal use gets a numbered slot.
  if (isInsideInternalUse() && internalRecordFree()) {
    FileRecord* record = &state().internalRecord;
    std::memset(record, 0, sizeof *record);
    record->flags = kFileInternal;
    *handle = kInternalFileHandle;
    return record;
  }
  for (int32_t k = 0; k < kFileSlotCount; ++k) {
    // The search starts at a counter that moves on with each claim, so a slot just released is
    // normally not handed out next, and a stale handle is less likely to name a new file.
    const int32_t slot = static_cast<int32_t>((static_cast<uint32_t>(state().nextFile) + k) % kFileSlotCount);
    if (state().fileInUse[slot] != 0) continue;
    state().nextFile += 1;
    state().fileInUse[slot] = 1;
    std::memset(&state().files[slot], 0, sizeof(FileRecord));
    *handle = kFirstFileHandle + slot;
    return &state().files[slot];
  }
  fileError(2, 2);
  return nullptr;
}

void releaseRecord(FileRecord* record) {
  // Ownership is dropped without a flush, so bytes still pending must be flushed before this call,
  // as closeRecord does.
  if (state().bufferOwner == record) state().bufferOwner = nullptr;
  if (record == &state().internalRecord) {
    std::memset(record, 0, sizeof *record);
    return;
  }
  const int32_t slot = static_cast<int32_t>(record - state().files);
  if (slot < 0 || slot >= kFileSlotCount) return;
  state().fileInUse[slot] = 0;
  std::memset(record, 0, sizeof *record);
}

// Records error 9 when the drive is gone, so callers need only return their own failure value.
bool driveActive(const FileRecord* record) {
  if (record->drive != nullptr && record->drive->active != 0) return true;
  fileError(9, 2);
  return false;
}

// A drive read; a negative result (a host error) counts as no bytes.
int32_t driveRead(FileRecord* record, void* buffer, int32_t count) {
  if (!driveActive(record) || record->drive->ops->read == nullptr) return 0;
  const int32_t got = record->drive->ops->read(record->drive, buffer, count, record->driveHandle);
  return got > 0 ? got : 0;
}

int32_t driveWrite(FileRecord* record, const void* buffer, int32_t count) {
  if (!driveActive(record) || record->drive->ops->write == nullptr) return 0;
  return record->drive->ops->write(record->drive, buffer, count, record->driveHandle);
}

// Does not test whether the drive is active, unlike driveRead and driveWrite; callers check that
// first. A drive without a seek operation yields -1.
int32_t driveSeek(FileRecord* record, int32_t offset, int32_t whence) {
  if (record->drive->ops->seek == nullptr) return -1;
  return record->drive->ops->seek(record->drive, record->driveHandle, offset, whence);
}

bool ownsUnreadBytes(const FileRecord* record) {
  return state().bufferOwner == record && state().bufferEnd > state().bufferCursor;
}

void closeRecord(FileRecord* record) {
  // The flush comes first because it needs the drive handle that is closed below. The record is
  // released even when the drive is no longer active.
  if (state().bufferOwner == record) flushSharedBuffer();
  if (record->drive != nullptr && record->drive->active != 0) {
    if (record->drive->ops->close != nullptr && record->driveHandle != nullptr) {
      record->drive->ops->close(record->drive, record->driveHandle);
    }
  } else {
    fileError(9, 2);
  }
  releaseRecord(record);
}

// Takes what the buffer still holds, then asks the drive for the rest. With 30 unread bytes and a
// count of 100, 30 are copied, the drive is asked for a full buffer of 512, and 70 of those are
// delivered, leaving the cursor at 70 for the next read.
int32_t bufferedRead(uint8_t* buffer, int32_t count, FileRecord* record) {
  FileSystemState& s = state();
  int32_t got = 0;
  // Pending written bytes must reach the drive before a read, or they would be taken for data read
  // ahead and the drive would read from the wrong position.
  if (s.bufferOwner == record && s.bufferDirty != 0) flushSharedBuffer();
  if (s.bufferOwner == record) {
    const int32_t unread = s.bufferEnd - s.bufferCursor;
    if (unread >= count) {
      std::memcpy(buffer, s.sharedBuffer + s.bufferCursor, static_cast<size_t>(count));
      s.bufferCursor += count;
      return count;
    }
    if (unread > 0) {
      std::memcpy(buffer, s.sharedBuffer + s.bufferCursor, static_cast<size_t>(unread));
      got = unread;
      s.bufferCursor = s.bufferEnd = s.bufferReadAhead = 0;
    }
  } else {
    if (s.bufferOwner != nullptr) flushSharedBuffer();
    s.bufferOwner = record;
  }
  const int32_t remainder = count - got;
  // A remainder of a full buffer or more goes straight into the caller's memory, which avoids
  // copying it twice. Direct records always take this way, so no bytes are read ahead for them.
  if (remainder >= kSharedBufferSize || (record->flags & kFileDirect) != 0) {
    got += driveRead(record, buffer + got, remainder);
  } else {
    const int32_t filled = driveRead(record, s.sharedBuffer, kSharedBufferSize);
    if (filled > 0) {
      s.bufferOwner = record;
      s.bufferCursor = 0;
      s.bufferEnd = s.bufferReadAhead = filled;
      const int32_t taken = filled < remainder ? filled : remainder;
      std::memcpy(buffer + got, s.sharedBuffer, static_cast<size_t>(taken));
      s.bufferCursor = taken;
      got += taken;
    }
  }
  // The end mark is set by a read that falls short, not by one that stops exactly at the last
  // byte.
  if (got < count) record->flags |= kFileAtEnd;
  return got;
}

int32_t bufferedWrite(const uint8_t* buffer, int32_t count, FileRecord* record) {
  FileSystemState& s = state();
  record->written = 1;
  if (count > kSharedBufferSize || (record->flags & kFileDirect) != 0) {
    // The buffer is bypassed here, so this record's earlier bytes must go to the drive first to
    // keep the order. Another record's buffered bytes can stay.
    if (s.bufferOwner == record) flushSharedBuffer();
    if (record->drive->readOnly != 0) return 0;
    return driveWrite(record, buffer, count);
  }
  // Bytes read ahead into the buffer are handed back first, so the written
  // ones land at the logical position.
  if (s.bufferOwner == record && s.bufferDirty == 0 && s.bufferReadAhead > 0) flushSharedBuffer();
  if (s.bufferOwner != record) {
    if (s.bufferOwner != nullptr) flushSharedBuffer();
    s.bufferOwner = record;
  }
  // A write is not split over two buffers: with 500 bytes pending and 20 more to come, the 500 are
  // written out and the 20 start an empty buffer. The flush clears the owner, so it is set again.
  if (s.bufferCursor + count > kSharedBufferSize) {
    flushSharedBuffer();
    s.bufferOwner = record;
  }
  std::memcpy(s.sharedBuffer + s.bufferCursor, buffer, static_cast<size_t>(count));
  s.bufferDirty = 1;
  s.bufferCursor += count;
  // The end can lie beyond the cursor but not before it; flushSharedBuffer writes everything up to
  // the end.
  if (s.bufferCursor > s.bufferEnd) s.bufferEnd = s.bufferCursor;
  return count;
}

// One byte under the text-mode rule (CR LF becomes LF, a final CR is
// dropped); -1 at the end.
int32_t nextTextByte(FileRecord* record) {
  int32_t c;
  if (record->pushedBack >= 0) {
    c = record->pushedBack;
    record->pushedBack = -1;
  } else {
    uint8_t byte;
    if (bufferedRead(&byte, 1, record) != 1) return -1;
    c = byte;
  }
  if (c != '\r') return c;
  uint8_t next;
  if (bufferedRead(&next, 1, record) != 1) return -1;
  if (next == '\n') return '\n';
  // The byte after a lone CR has already left the buffer, so it waits here for the next call. From
  // CR CR LF the first call returns CR and keeps the second CR, which the next call joins with LF
  // into one LF.
  record->pushedBack = next;
  return '\r';
}

// Memory drive.
DriveStream* takeMemoryStream() {
  // The counter moves past busy streams as well, so the loop looks at each slot once before it
  // gives up with null.
  FileSystemState& s = state();
  for (int32_t k = 0; k < kDriveStreamCount; ++k) {
    const int32_t slot = static_cast<int32_t>(static_cast<uint32_t>(s.nextStream) % kDriveStreamCount);
    s.nextStream += 1;
    if (s.streamInUse[slot] != 0) continue;
    s.streamInUse[slot] = 1;
    std::memset(&s.streams[slot], 0, sizeof(DriveStream));
    return &s.streams[slot];
  }
  return nullptr;
}

int32_t memoryRead(DriveRecord*, void* buffer, int32_t count, void* handle) {
  auto* stream = static_cast<DriveStream*>(handle);
  int32_t left = stream->size - stream->position;
  int32_t n = count < left ? count : left;
  if (n <= 0) return 0;
  std::memcpy(buffer, stream->data + stream->position, static_cast<size_t>(n));
  stream->position += n;
  return n;
}

int32_t memoryWrite(DriveRecord*, const void* buffer, int32_t count, void* handle) {
  auto* stream = static_cast<DriveStream*>(handle);
  // A write that does not fit is refused whole, because the buffer cannot grow: at position 8 of
  // 10 bytes, 3 more are rejected, whereas a read there would deliver the remaining 2. The sum is
  // made in 64 bits so it cannot overflow.
  if (count <= 0 || static_cast<int64_t>(stream->position) + count > stream->size) return 0;
  std::memcpy(stream->data + stream->position, buffer, static_cast<size_t>(count));
  stream->position += count;
  return count;
}

int32_t memorySeek(DriveRecord*, void* handle, int32_t offset, int32_t whence) {
  auto* stream = static_cast<DriveStream*>(handle);
  int64_t position = stream->position;
  if (whence == 0) position = offset;
  if (whence == 1) position = static_cast<int64_t>(stream->position) + offset;
  if (whence == 2) position = static_cast<int64_t>(stream->size) + offset;
  // Compared unsigned: a position before the start lands at the end.
  if (position < 0 || position > stream->size) position = stream->size;
  stream->position = static_cast<int32_t>(position);
  return stream->position;
}

void memoryClose(DriveRecord*, void* handle) {
  auto* stream = static_cast<DriveStream*>(handle);
  // The slot number comes from the pointer's place in the stream table. Only the stream is
  // cleared; the memory it covered belongs to whoever opened the file.
  const int32_t slot = static_cast<int32_t>(stream - state().streams);
  if (slot < 0 || slot >= kDriveStreamCount) return;
  state().streamInUse[slot] = 0;
  std::memset(stream, 0, sizeof *stream);
}

}  // namespace

void initMemoryDrive() {
  FileSystemState& s = state();
  s.memoryOps = DriveOps{};
  s.memoryOps.kind = kDriveKindMemory;
  s.memoryOps.read = memoryRead;
  s.memoryOps.write = memoryWrite;
  s.memoryOps.seek = memorySeek;
  s.memoryOps.close = memoryClose;
  s.memoryDrive = DriveRecord{};
  s.memoryDrive.active = 1;
  // This drive is not part of the drive table, so a path search cannot return it;
  // openFileFromMemory assigns it directly.
  s.memoryDrive.index = -1;
  s.memoryDrive.ops = &s.memoryOps;
}

// Empties the buffer and leaves it without an owner, so a caller that goes on using it must set
// bufferOwner again. If the owner's drive is no longer active, the contents are dropped.
void flushSharedBuffer() {
  FileSystemState& s = state();
  FileRecord* owner = s.bufferOwner;
  s.bufferOwner = nullptr;
  if (owner != nullptr && owner->drive != nullptr && owner->drive->active != 0) {
    if (s.bufferDirty != 0) {
      if (owner->drive->readOnly == 0 && owner->drive->ops->write != nullptr) {
        owner->drive->ops->write(owner->drive, s.sharedBuffer, s.bufferEnd, owner->driveHandle);
      }
    } else if (s.bufferReadAhead > s.bufferCursor) {
      // The drive stands after the bytes read ahead, while the reader is only at the cursor. With
      // 512 bytes read and 70 consumed, the drive goes back 442 bytes.
      driveSeek(owner, -(s.bufferReadAhead - s.bufferCursor), 1);
    }
  }
  s.bufferDirty = 0;
  s.bufferCursor = s.bufferEnd = s.bufferReadAhead = 0;
}

void closeFileRecordsOfDrive(const DriveRecord* drive) {
  for (int32_t slot = 0; slot < kFileSlotCount; ++slot) {
    if (state().fileInUse[slot] != 0 && state().files[slot].drive == drive) closeRecord(&state().files[slot]);
  }
}

void closeAllFileRecords() {
  for (int32_t slot = 0; slot < kFileSlotCount; ++slot) {
    if (state().fileInUse[slot] != 0) closeRecord(&state().files[slot]);
  }
  std::memset(state().fileInUse, 0, sizeof state().fileInUse);
  std::memset(state().files, 0, sizeof state().files);
  state().nextFile = 0;
}

int32_t parseOpenMode(const char* text, bool* binary, bool* hostOnly) {
  char mode[10] = {};
  for (int32_t i = 0; i < 9 && text[i] != '\0'; ++i) {
    // These capitals end the mode; the first character is always examined,
    // so "Rb" still reads as "rb".
    if (i > 0 && (text[i] == 'M' || text[i] == 'V' || text[i] == 'C' || text[i] == 'R')) break;
    mode[i] = text[i];
  }
  bool isBinary = false;
  bool isHostOnly = false;
  if (mode[0] != '\0' && (mode[1] == 'b' || mode[1] == 't' || mode[1] == 'U')) {
    // Accepts the letter before the plus sign as well: "rb+" loses its "b" here and goes on as
    // "r+", while in "r+b" the letter is found after the table match.
    isBinary = mode[1] == 'b';
    isHostOnly = mode[1] == 'U';
    std::memmove(mode + 1, mode + 2, std::strlen(mode + 2) + 1);
  }
  static const struct {
    const char* text;
    int32_t code;
  } kModes[] = {{"r+", kModeReadUpdate}, {"w+", kModeWriteUpdate}, {"a+", kModeAppendUpdate},
                {"r", kModeRead},        {"w", kModeWrite},        {"a", kModeAppend}};
  int32_t code = 0;
  const char* rest = nullptr;
  for (const auto& candidate : kModes) {
    const uint32_t length = stringLength(candidate.text);
    if (compareStringNoCaseBounded(mode, candidate.text, length) == 0) {
      code = candidate.code;
      rest = mode + length;
      break;
    }
  }
  if (code != 0) {
    if (*rest == 'b' || *rest == 't') {
      if (*rest == 'b') isBinary = true;
      ++rest;
    }
    if (*rest == 'U') {
      isHostOnly = true;
      ++rest;
    }
    // Anything left over makes the whole mode invalid, so "rx" ends in error 1000. The two results
    // are written only after a valid mode.
    if (*rest != '\0') code = 0;
  }
  if (code == 0) {
    fileError(1000, 2);
    return 0;
  }
  if (binary != nullptr) *binary = isBinary;
  if (hostOnly != nullptr) *hostOnly = isHostOnly;
  return code;
}

FileHandle openFile(const char* path, const char* mode) { return openFileEx(path, mode, false); }

FileHandle openFileEx(const char* path, const char* mode, bool asGiven) {
  if (!isSubsystemInitialised(kSubsystemFile)) {
    fileError(5, 1);
    return 0;
  }
  if (path == nullptr || mode == nullptr) {
    fileError(1, 2);
    return 0;
  }
  char working[kWorkPathSize];
  if (asGiven) {
    if (boundedStringLength(path, kMaxRawPathLength + 1) > kMaxRawPathLength) {
      fileError(11, 1);
      return 0;
    }
    copyString(working, path);
  } else if (preparePath(path, working, kErrorIndexFile) != 0) {
    return 0;
  }
  FileHandle handle = 0;
  FileRecord* record = claimRecord(&handle);
  if (record == nullptr) return 0;
  record->driveHandle = nullptr;
  record->pushedBack = -1;

  bool binary = false;
  bool hostOnly = false;
  const int32_t code = parseOpenMode(mode, &binary, &hostOnly);
  if (code == 0) {
    releaseRecord(record);
    return 0;
  }
  if (!binary) record->flags |= kFileTextMode;

  DriveRecord* drive;
  if (asGiven) {
    drive = &state().drives[kDriveRaw];
  } else {
    uint32_t flags = 0;
    if (code != kModeRead) flags |= kFindWriteIntent;
    // Bit 0x01 marks the modes that need an existing file, 9 and 25. The others, 20, 28, 50 and
    // 58, may create it, so the search asks for its folder instead.
    if ((code & 0x01) == 0) flags |= kFindParentExists;
    if (hostOnly) flags |= kFindSkipGameDrives;
    drive = findDrive(path, flags, kErrorIndexFile);
  }
  if (drive == nullptr) {
    releaseRecord(record);
    return 0;
  }
  record->drive = drive;
  if (drive->ops != nullptr && drive->ops->stackSwitch != 0) record->flags |= kFileDirect;

  const uint32_t hash = hashNameNoCase(working);
  const bool writing = (code & 0x10) != 0;
  // A path may be open several times for reading, but a writer must be alone. Bit 0x10 is set in
  // every mode code except 9, so an "r+" open also counts as writing. Files over memory have mode
  // code 0 and take no part.
  for (int32_t slot = 0; slot < kFileSlotCount; ++slot) {
    const FileRecord& other = state().files[slot];
    if (state().fileInUse[slot] == 0 || &other == record || other.modeCode == 0) continue;
    if (other.pathHash != hash) continue;
    if (writing || (other.modeCode & 0x10) != 0) {
      fileError(1003, 1);
      releaseRecord(record);
      return 0;
    }
  }
  record->pathHash = hash;
  record->modeCode = code;

  // With asGiven the raw drive was taken from the table without a search, so whether it is active
  // is first tested here.
  if (drive->active == 0 || drive->ops == nullptr || drive->ops->open == nullptr) {
    if (drive->active == 0) fileError(9, 2);
    releaseRecord(record);
    return 0;
  }
  // The drive is opened in binary form even for text handles, because nextTextByte does the
  // line-end conversion itself.
  static const char* const kDriveModes[] = {"rb", "wb", "r+b", "w+b", "ab", "a+b"};
  const char* driveMode = kDriveModes[0];
  switch (code) {
    case kModeWrite: driveMode = kDriveModes[1]; break;
    case kModeReadUpdate: driveMode = kDriveModes[2]; break;
    case kModeWriteUpdate: driveMode = kDriveModes[3]; break;
    case kModeAppend: driveMode = kDriveModes[4]; break;
    case kModeAppendUpdate: driveMode = kDriveModes[5]; break;
    default: break;
  }
  record->driveHandle = drive->ops->open(drive, working, driveMode, code);
  if (record->driveHandle == nullptr) {
    releaseRecord(record);
    return 0;
  }
  return handle;
}

FileHandle openFileFromMemory(void* buffer, int32_t size) {
  if (buffer == nullptr || size < 0) {
    fileError(1, 2);
    return 0;
  }
  FileHandle handle = 0;
  FileRecord* record = claimRecord(&handle);
  if (record == nullptr) return 0;
  DriveStream* stream = takeMemoryStream();
  if (stream == nullptr) {
    releaseRecord(record);
    return 0;
  }
  // The buffer is used in place, not copied, so it must stay valid until the handle is closed.
  stream->data = static_cast<uint8_t*>(buffer);
  stream->size = size;
  stream->position = 0;
  record->drive = &state().memoryDrive;
  record->driveHandle = stream;
  record->pushedBack = -1;
  // Keeps this file out of the shared buffer, so written bytes appear in the caller's memory at
  // once.
  record->flags |= kFileDirect;
  return handle;
}

int32_t closeFile(FileHandle handle) {
  FileRecord* record = recordOf(handle);
  if (record == nullptr) return 1;
  closeRecord(record);
  return 0;
}

int32_t readFileData(void* buffer, uint32_t size, uint32_t count, FileHandle handle) {
  FileRecord* record = recordOf(handle);
  if (record == nullptr) return 0;
  if (buffer == nullptr) {
    fileError(1, 2);
    return 0;
  }
  // The product is formed in 64 bits, since two 32-bit values can overflow. A zero size or count
  // leaves here, which also protects the division by size at the end.
  const uint64_t wanted64 = static_cast<uint64_t>(size) * count;
  if (wanted64 == 0) return 0;
  const int32_t wanted = wanted64 > INT32_MAX ? INT32_MAX : static_cast<int32_t>(wanted64);
  auto* bytes = static_cast<uint8_t*>(buffer);
  int32_t delivered = 0;
  if ((record->flags & kFileTextMode) != 0) {
    while (delivered < wanted) {
      const int32_t c = nextTextByte(record);
      if (c < 0) break;
      bytes[delivered++] = static_cast<uint8_t>(c);
    }
  } else if ((record->flags & kFileDirect) != 0) {
    delivered = driveRead(record, bytes, wanted);
  } else {
    delivered = bufferedRead(bytes, wanted, record);
  }
  if (delivered < wanted) {
    record->flags |= kFileAtEnd;
    if (!ownsUnreadBytes(record)) fileError(1005, 0);
  }
  // Only whole elements count: 22 bytes delivered with size 4 give 5, although the last 2 bytes
  // are in the buffer as well.
  return static_cast<int32_t>(static_cast<uint32_t>(delivered) / size);
}

int32_t readFileChar(FileHandle handle) {
  FileRecord* record = recordOf(handle);
  if (record == nullptr) return -1;
  int32_t c;
  if ((record->flags & kFileTextMode) != 0) {
    c = nextTextByte(record);
  } else {
    uint8_t byte;
    c = bufferedRead(&byte, 1, record) == 1 ? byte : -1;
  }
  if (c < 0) {
    record->flags |= kFileAtEnd;
    if (!ownsUnreadBytes(record)) fileError(1005, 0);
  }
  return c;
}

char* readFileLine(char* buffer, uint32_t maximum, FileHandle handle) {
  FileRecord* record = recordOf(handle);
  if (record == nullptr) return nullptr;
  if (buffer == nullptr) {
    fileError(1, 2);
    return nullptr;
  }
  if (maximum == 0) {
    fileError(1, 1);
    return nullptr;
  }
  uint32_t stored = 0;
  // One place is kept for the terminator, so a maximum of 5 stores at most 4 bytes. A maximum of 1
  // returns an empty string without reading. The end of the file gives null only if nothing was
  // stored; otherwise the partial line is returned.
  while (stored + 1 < maximum) {
    uint8_t byte;
    if (bufferedRead(&byte, 1, record) != 1) {
      if (stored == 0) return nullptr;
      break;
    }
    buffer[stored++] = static_cast<char>(byte);
    if (byte == '\n') break;
  }
  buffer[stored] = '\0';
  return buffer;
}

// Returns the full count or 0, never a partial count. A total above INT32_MAX is refused here,
// while readFileData cuts it down to that limit.
int32_t writeFileData(const void* buffer, uint32_t size, uint32_t count, FileHandle handle) {
  FileRecord* record = recordOf(handle);
  if (record == nullptr) return 0;
  if (buffer == nullptr) {
    fileError(1, 1);
    return 0;
  }
  if (size == 0 || count == 0) return 0;
  // A byte held back by an earlier text read would otherwise be delivered by the next one, ahead
  // of the data at the new position.
  if ((record->flags & kFileTextMode) != 0) record->pushedBack = -1;
  if (record->drive->readOnly != 0) {
    fileError(7, 1);
    return 0;
  }
  const uint64_t total = static_cast<uint64_t>(size) * count;
  if (total > INT32_MAX) {
    fileError(1, 1);
    return 0;
  }
  const int32_t wrote = bufferedWrite(static_cast<const uint8_t*>(buffer), static_cast<int32_t>(total), record);
  if (wrote == static_cast<int32_t>(total)) return static_cast<int32_t>(count);
  fileError(12, 2);
  return 0;
}

int32_t writeFileChar(int32_t byte, FileHandle handle) {
  FileRecord* record = recordOf(handle);
  if (record == nullptr) return -1;
  // Tested here because bufferedWrite puts small writes into the buffer without looking at the
  // read-only mark.
  if (record->drive->readOnly != 0) {
    fileError(7, 1);
    return -1;
  }
  const uint8_t value = static_cast<uint8_t>(byte);
  if (bufferedWrite(&value, 1, record) != 1) {
    fileError(12, 1);
    return -1;
  }
  return value;
}

int32_t tellFile(FileHandle handle) {
  FileRecord* record = recordOf(handle);
  if (record == nullptr) return -1;
  if (!driveActive(record)) return -1;
  int32_t position = driveSeek(record, 0, 1);
  if (position < 0) return -1;
  // Turns the drive's position into the logical one. After reading 512 bytes ahead and using 70,
  // it is 512 + 70 - 512 = 70; with 30 bytes waiting to be written at 100, nothing is read ahead
  // and it is 130.
  if (state().bufferOwner == record) position += state().bufferCursor - state().bufferReadAhead;
  return position;
}

int32_t seekFile(FileHandle handle, int32_t offset, int32_t whence) {
  FileRecord* record = recordOf(handle);
  if (record == nullptr) return 1;
  if (whence < 0 || whence > 2) {
    fileError(1, 1);
    return 1;
  }
  // Only negative offsets are resolved beforehand, to refuse a target before the start: in a file
  // of 100 bytes, -30 from the end gives 70, but -130 is an error. getFileSize seeks back here
  // with offsets that are not negative, so the two do not recurse without end.
  if (offset < 0) {
    int64_t target = -1;
    if (whence != 0) {
      enterInternalUse();
      const int64_t base = whence == 1 ? tellFile(handle) : getFileSize(handle);
      leaveInternalUse();
      if (base >= 0) target = base + offset;
    }
    if (target < 0) {
      fileError(1, 1);
      return 1;
    }
  }
  // Must precede the seek: an offset from the current position is applied by the drive, whose own
  // position is the logical one only after the flush.
  if (state().bufferOwner == record) flushSharedBuffer();
  if ((record->flags & kFileTextMode) != 0) record->pushedBack = -1;
  if (record->drive == nullptr || record->drive->active == 0) {
    fileError(9, 2);
    return 0;
  }
  if (driveSeek(record, offset, whence) == -1) {
    fileError(6, 1);
    return 1;
  }
  // The end mark describes the old position; after a seek, only another short read sets it again.
  record->flags &= ~kFileAtEnd;
  return 0;
}

int32_t getFileSize(FileHandle handle) {
  if (recordOf(handle) == nullptr) return -1;
  enterInternalUse();
  int32_t size = -1;
  // Finds the size by seeking to the end and back. The seek flushes this file's buffer first, so
  // bytes not yet written out are counted, and failing to return to the old position makes the
  // whole call fail.
  const int32_t position = tellFile(handle);
  if (position >= 0 && seekFile(handle, 0, 2) == 0) {
    size = tellFile(handle);
    if (seekFile(handle, position, 0) != 0) size = -1;
  }
  leaveInternalUse();
  if (size < 0) {
    fileError(6, 1);
    return -1;
  }
  return size;
}

int32_t isFileAtEnd(FileHandle handle) {
  FileRecord* record = recordOf(handle);
  if (record == nullptr) return 1;
  // Bytes still waiting in the buffer outweigh the end mark. After reading exactly 100 bytes of a
  // 100-byte file this still returns 0; the next read, which gets nothing, changes that. An
  // invalid handle counts as at the end.
  if (ownsUnreadBytes(record)) return 0;
  return (record->flags & kFileAtEnd) != 0 ? 1 : 0;
}

int32_t flushFile(FileHandle handle) {
  FileRecord* record = recordOf(handle);
  if (record == nullptr) return 1;
  if (state().bufferOwner == record) flushSharedBuffer();
  if (record->written != 0) {
    // The mark is cleared only when the drive's flush succeeds or the drive has none, so after a
    // failure the next call tries again.
    if (record->drive->ops->flush == nullptr || record->drive->ops->flush(record->drive, record->driveHandle) == 0) {
      record->written = 0;
    }
  }
  return 0;
}

}  // namespace k7r
