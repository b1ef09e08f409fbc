// Operations by path (existence, removal, folders, renaming, sizes, times,
// properties) and folder listings.
#include <sys/statvfs.h>

#include <cstdlib>
#include <cstring>

#include "runtime/kernel/error_state.h"
#include "runtime/kernel/os_memory.h"
#include "runtime/kernel/string_helpers.h"
#include "runtime/storage/file_api.h"
#include "runtime/storage/file_internal.h"
#include "runtime/storage/file_system.h"

namespace k7r {

namespace {

FileSystemState& state() { return *fileSystemState(); }

void fileError(int32_t code, int32_t severity) { setSubsystemError(kErrorIndexFile, code, severity); }

// Names collected for a listing: NUL-terminated, unique, in ascending order
// of signed bytes, ended by an empty name.
struct ListingNames {
  char* buffer;
  // Starts at 1 before a buffer exists, so the room for the final empty name is in the sum from
  // the first insertion on.
  int32_t used;  // the final empty name counts
  int32_t capacity;
  // Set once growing the buffer fails. openFileList then drops the whole listing instead of
  // handing out a partial one.
  uint8_t outOfMemory;
};

// Keeps the names sorted by inserting each one at its place in the packed buffer. Returns 1 only
// when memory runs out; an empty or already present name is skipped and returns 0.
int32_t addListingName(const char* name, ListingNames* names) {
  const int32_t length = static_cast<int32_t>(std::strlen(name));
  // An empty name marks the end of the list, so storing one would hide the names after it.
  if (length == 0) return 0;
  if (names->used + length + 1 > names->capacity) {
    int32_t capacity = names->capacity * 2;
    // The first name grows the capacity from 0 to 512. Later growth doubles until the name fits:
    // with used at 500 and a name of 30 characters, 531 bytes are needed and 512 becomes 1024.
    if (capacity < 512) capacity = 512;
    while (names->used + length + 1 > capacity) capacity *= 2;
    char* grown = static_cast<char*>(k7rReallocOS(names->buffer, static_cast<uint32_t>(capacity), false));
    if (grown == nullptr) {
      // names->buffer still holds the old pointer here, and openFileList frees it.
      names->outOfMemory = 1;
      return 1;
    }
    // A new block needs its end marker before the walk below reads it.
    if (names->buffer == nullptr) grown[0] = '\0';
    names->buffer = grown;
    names->capacity = capacity;
  }
  char* at = names->buffer;
  while (*at != '\0') {
    const int order = compareString(at, name);
    if (order == 0) return 0;
    // The first greater name is the insertion point. If there is none, the walk stops at the final
    // empty name and the new name goes last.
    if (order > 0) break;
    at += std::strlen(at) + 1;
  }
  // The tail includes the final empty name, so it is at least one byte. Adding "b" to "a", "c"
  // (used 5) finds the place at offset 2, moves 3 bytes to offset 4 and leaves used at 7.
  const size_t tail = static_cast<size_t>(names->buffer + names->used - at);
  std::memmove(at + length + 1, at, tail);
  std::memcpy(at, name, static_cast<size_t>(length) + 1);
  names->used += length + 1;
  return 0;
}

// Returns 1 only when the folder could not be opened. Running out of memory midway still returns 0
// and is told through names->outOfMemory.
int32_t listDriveFolder(DriveRecord* drive, const char* path, ListingNames* names) {
  if (drive == nullptr || drive->active == 0 || drive->ops->folderOpen == nullptr ||
      drive->ops->folderNext == nullptr) {
    return 1;
  }
  void* folder = drive->ops->folderOpen(drive, path);
  if (folder == nullptr) return 1;
  char name[kListingNameSize];
  for (;;) {
    // Cleared on each round, so an entry for which the drive writes nothing counts as empty and is
    // skipped.
    name[0] = '\0';
    if (drive->ops->folderNext(drive, folder, name, kListingNameSize) != 0) break;
    // A drive that fills the whole buffer leaves no terminator: cut there.
    name[kListingNameSize - 1] = '\0';
    // Leaves the loop rather than the function, so that the folder is still closed below.
    if (addListingName(name, names) != 0) break;
  }
  if (drive->ops->folderClose != nullptr) drive->ops->folderClose(drive, folder);
  return 0;
}

// Compares addresses before anything is read through the pointer, so a null or foreign pointer is
// turned down without being followed.
FileList* listSlot(FileList* listing) {
  for (int32_t slot = 0; slot < kFileListSlotCount; ++slot) {
    if (&state().lists[slot] == listing && state().listInUse[slot] != 0) return listing;
  }
  return nullptr;
}

// Written data of every open file reaches its drive before a query answers.
void flushWrittenFiles() {
  // Goes first, because bytes still in the shared buffer have not reached a drive that could flush
  // them.
  flushSharedBuffer();
  for (int32_t slot = 0; slot < kFileSlotCount; ++slot) {
    FileRecord& record = state().files[slot];
    if (state().fileInUse[slot] == 0 || record.written == 0) continue;
    if (record.drive == nullptr || record.drive->active == 0) {
      // The record keeps its written mark, and the remaining files are still flushed.
      fileError(9, 2);
      continue;
    }
    // A drive without a flush operation counts as flushed. After a failed flush the mark stays, so
    // the next query tries again.
    if (record.drive->ops->flush == nullptr || record.drive->ops->flush(record.drive, record.driveHandle) == 0) {
      record.written = 0;
    }
  }
}

bool isGameDrive(const DriveRecord* drive) { return drive->ops != nullptr && drive->ops->stackSwitch != 0; }

// Finds the drive for an operation by path, after preparing the path into
// working; null when the operation is to fail.
DriveRecord* driveForPath(const char* path, uint32_t flags, char* working) {
  if (preparePath(path, working, kErrorIndexFile) != 0) return nullptr;
  // The search takes the path as given; the prepared copy in working is what callers hand to the
  // drive's operations.
  DriveRecord* drive = findDrive(path, flags, kErrorIndexFile);
  if (drive == nullptr) return nullptr;
  if (drive->active == 0) {
    fileError(9, 2);
    return nullptr;
  }
  return drive;
}

// Large values stop at the 32-bit maximum: 3221225472 becomes 2147483647. The failure value -1
// passes through unchanged.
int64_t clampToInt32(int64_t value) {
  if (value > 0x7fffffffLL) return 0x7fffffffLL;
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

}  // namespace

// Listings still held by callers end here: their slots are no longer in use, so listSlot turns the
// pointers down.
void freeAllFileLists() {
  for (int32_t slot = 0; slot < kFileListSlotCount; ++slot) {
    if (state().listInUse[slot] != 0) freeOSMemory(state().lists[slot].names);
    state().lists[slot] = FileList{};
    state().listInUse[slot] = 0;
  }
  state().nextList = 0;
}

// A null path lists the names of the active drives, a path with a prefix asks that drive, and one
// without asks both ROM and RAM. Results merge into one sorted list without duplicates. The caller
// gives the slot back with closeFileList.
FileList* openFileList(const char* path) {
  ListingNames names{nullptr, 1, 0, 0};
  bool listed = false;
  if (path == nullptr) {
    for (int32_t slot = 0; slot <= kLastExtraDrive; ++slot) {
      const DriveRecord& drive = state().drives[slot];
      if (slot == kDriveRaw || drive.active == 0) continue;
      addListingName(drive.name, &names);
    }
    listed = true;
  } else {
    char working[kWorkPathSize];
    if (preparePath(path, working, kErrorIndexFile) != 0) return nullptr;
    const bool raw = compareStringBounded(path, "raw://", 6) == 0;
    if (working[0] == '\0' || (raw && working[6] == '\0')) {
      fileError(11, 1);
      return nullptr;
    }
    if (hasDrivePrefix(working)) {
      const int32_t slot = driveIndexOfPath(working);
      if (slot >= 0 && listDriveFolder(&state().drives[slot], working, &names) == 0) listed = true;
    } else {
      // One of the two drives having the folder is enough, and a name present on both appears
      // once.
      if (listDriveFolder(&state().drives[kDriveRom], working, &names) == 0) listed = true;
      if (listDriveFolder(&state().drives[kDriveRam], working, &names) == 0) listed = true;
    }
    // Active game drives are asked for any path, with or without a prefix. Names they repeat are
    // dropped on insertion.
    for (int32_t slot = 0; slot < kDriveSlotCount; ++slot) {
      DriveRecord* drive = &state().drives[slot];
      if (drive->active == 0 || !isGameDrive(drive)) continue;
      if (listDriveFolder(drive, working, &names) == 0) listed = true;
    }
  }
  // An empty folder that could be opened does not end up here; it gives a listing of no names.
  if (!listed) {
    fileError(4, 1);
    freeOSMemory(names.buffer);
    return nullptr;
  }
  if (names.outOfMemory != 0) {
    fileError(8, 2);
    freeOSMemory(names.buffer);
    return nullptr;
  }
  if (names.buffer == nullptr) {
    // Nothing found: still a listing, of no names.
    names.buffer = static_cast<char*>(k7rMallocOS(1, false));
    if (names.buffer == nullptr) {
      fileError(8, 2);
      return nullptr;
    }
    names.buffer[0] = '\0';
  }
  for (int32_t k = 0; k < kFileListSlotCount; ++k) {
    // The search starts at a rotating position and wraps round. With 4 slots and nextList at 6 it
    // would try 2, 3, 0, 1.
    const int32_t slot = static_cast<int32_t>((static_cast<uint32_t>(state().nextList) + k) % kFileListSlotCount);
    if (state().listInUse[slot] != 0) continue;
    state().nextList += 1;
    state().listInUse[slot] = 1;
    // From here the slot owns the buffer. names stays at its start for freeing, while cursor moves
    // through it.
    state().lists[slot].names = names.buffer;
    state().lists[slot].cursor = names.buffer;
    return &state().lists[slot];
  }
  // Every slot is taken, so nothing owns the buffer and it must be freed here.
  fileError(2, 2);
  freeOSMemory(names.buffer);
  return nullptr;
}

int32_t nextFileListEntry(FileList* listing, char* out, uint32_t outSize) {
  if (listSlot(listing) == nullptr || out == nullptr) {
    fileError(1, 2);
    return 1;
  }
  if (*listing->cursor == '\0') {
    // The cursor stays on the final empty name, so further calls report the end again.
    fileError(1004, 0);
    return 1;
  }
  copyStringTruncated(out, listing->cursor, outSize);
  // Steps over the full stored name even if the copy was cut to outSize; the rest of a cut name is
  // not returned later.
  listing->cursor += std::strlen(listing->cursor) + 1;
  return 0;
}

int32_t closeFileList(FileList* listing) {
  if (listSlot(listing) == nullptr) {
    fileError(1, 2);
    return 1;
  }
  const int32_t slot = static_cast<int32_t>(listing - state().lists);
  // Must come before the slot is reset, since listing points into that slot and its names pointer
  // is lost then.
  freeOSMemory(listing->names);
  state().lists[slot] = FileList{};
  state().listInUse[slot] = 0;
  return 0;
}

// Answers 0 for every failure too: a bad path, no drive found, or a drive that cannot tell.
int32_t fileExists(const char* path) {
  char working[kWorkPathSize];
  DriveRecord* drive = driveForPath(path, kFindQuiet, working);
  if (drive == nullptr || drive->ops->isFile == nullptr) return 0;
  return drive->ops->isFile(drive, working) ? 1 : 0;
}

int32_t deleteFile(const char* path) {
  char working[kWorkPathSize];
  DriveRecord* drive = driveForPath(path, kFindWriteIntent | kFindNoCopyOnWrite, working);
  if (drive == nullptr || drive->readOnly != 0 || drive->ops->remove == nullptr) return 1;
  return drive->ops->remove(drive, working) == 0 ? 0 : 1;
}

int32_t deleteDirectory(const char* path) {
  char working[kWorkPathSize];
  DriveRecord* drive = driveForPath(path, kFindWriteIntent | kFindFolder | kFindNoCopyOnWrite, working);
  if (drive == nullptr || drive->ops->removeFolder == nullptr) return 1;
  return drive->ops->removeFolder(drive, working) == 0 ? 0 : 1;
}

int32_t truncateFile(const char* path, int32_t length) {
  char working[kWorkPathSize];
  DriveRecord* drive = driveForPath(path, kFindWriteIntent, working);
  if (drive == nullptr || drive->ops->truncate == nullptr) return 1;
  return drive->ops->truncate(drive, working, length) == 0 ? 0 : 1;
}

int32_t createDirectory(const char* path) {
  char working[kWorkPathSize];
  if (preparePath(path, working, kErrorIndexFile) != 0) return 1;
  // Something already found under this path is refused before the second search, which asks for a
  // drive to write to.
  if (findDrive(path, kFindQuiet, kErrorIndexFile) != nullptr) {
    fileError(1001, 1);
    return 1;
  }
  DriveRecord* drive = driveForPath(path, kFindWriteIntent | kFindParentExists, working);
  if (drive == nullptr || drive->ops->makeFolder == nullptr) return 1;
  return drive->ops->makeFolder(drive, working) == 0 ? 0 : 1;
}

// Returns -1 when the path is bad or nothing is found, but 0 when the drive is inactive or keeps
// no times. driveForPath would merge these cases into one null.
int64_t getFileModifiedTime(const char* path) {
  char working[kWorkPathSize];
  if (preparePath(path, working, kErrorIndexFile) != 0) return -1;
  DriveRecord* drive = findDrive(path, kFindFileOrFolder, kErrorIndexFile);
  if (drive == nullptr) return -1;
  if (drive->active == 0) {
    fileError(9, 2);
    return 0;
  }
  if (drive->ops->modifiedTime == nullptr) return 0;
  return drive->ops->modifiedTime(drive, working);
}

int32_t renameFile(const char* from, const char* to) {
  char workingFrom[kWorkPathSize];
  char workingTo[kWorkPathSize];
  if (preparePath(from, workingFrom, kErrorIndexFile) != 0) return 1;
  if (preparePath(to, workingTo, kErrorIndexFile) != 0) return 1;
  // Paths that are equal once prepared succeed at once, before any check that the file exists.
  if (compareString(workingFrom, workingTo) == 0) return 0;
  // The target may be neither a folder nor a file. queryPathDrive also flushes written files, so
  // the drives are up to date before the rename.
  if (queryPathDrive(to, 1) == 1 || fileExists(to) == 1) {
    fileError(1001, 1);
    return 1;
  }
  // Only files can be renamed; a folder as source fails with the same error as a missing file.
  if (queryPathDrive(from, 1) == 1 || fileExists(from) != 1) {
    fileError(4, 1);
    return 1;
  }
  DriveRecord* target = findDrive(to, kFindWriteIntent | kFindParentExists | kFindNoCopyOnWrite, kErrorIndexFile);
  if (target == nullptr) {
    fileError(4, 1);
    return 1;
  }
  DriveRecord* source = findDrive(from, 0, kErrorIndexFile);
  if (source == nullptr) return 1;
  // The rename is done by a single drive's operation and no data is copied, so both paths must
  // resolve to the same drive.
  if (source != target) {
    fileError(1003, 1);
    return 1;
  }
  if (source->ops->rename == nullptr) return 1;
  return source->ops->rename(source, workingFrom, workingTo) == 0 ? 0 : 1;
}

int64_t getFileSizeByPath(const char* path) {
  char working[kWorkPathSize];
  if (preparePath(path, working, kErrorIndexFile) != 0) return -1;
  DriveRecord* drive = findDrive(path, 0, kErrorIndexFile);
  if (drive == nullptr) return -1;
  if (drive->ops->size != nullptr) {
    const int64_t size = drive->ops->size(drive, working);
    if (size == -1) fileError(6, 1);
    return size;
  }
  // Without a size operation the file is opened for reading, and its position after seeking to the
  // end is the size.
  FileHandle file = openFile(path, "rb");
  if (file == 0) return -1;
  seekFile(file, 0, 2);
  const int64_t size = tellFile(file);
  closeFile(file);
  return size;
}

// The meaning of the result depends on kind: 0 to 3 answer yes or no, 4 gives a size, 5 a time, 6
// and 8 free and total space. A null path or unknown kind gives -1.
int64_t queryPathDrive(const char* path, int32_t kind) {
  if (path == nullptr) {
    fileError(1, 1);
    return -1;
  }
  flushWrittenFiles();
  switch (kind) {
    case 0:
    case 1: {
      // Each enter is paired with a leave straight after the search, before any return.
      enterInternalUse();
      DriveRecord* drive = findDrive(path, kind == 0 ? kFindQuiet : kFindQuiet | kFindFolder, kErrorIndexFile);
      leaveInternalUse();
      return drive != nullptr ? 1 : 0;
    }
    case 2: {
      enterInternalUse();
      // Answers 1 only for a file found on no drive but a game drive: a hit in this search, which
      // skips those, already means 0.
      DriveRecord* drive = findDrive(path, kFindQuiet | kFindSkipGameDrives, kErrorIndexFile);
      leaveInternalUse();
      if (drive != nullptr && !isGameDrive(drive)) return 0;
      return fileExists(path) == 1 ? 1 : 0;
    }
    case 3: {
      if (fileExists(path) != 1) {
        fileError(4, 1);
        return -1;
      }
      enterInternalUse();
      // The file is known to exist here, so the result tells whether a drive can be found for
      // writing to its path.
      DriveRecord* drive = findDrive(path, kFindQuiet | kFindWriteIntent, kErrorIndexFile);
      leaveInternalUse();
      return drive != nullptr ? 1 : 0;
    }
    case 4: {
      const int64_t size = getFileSizeByPath(path);
      if (size == -1) fileError(4, 1);
      return size;
    }
    case 5: return getFileModifiedTime(path);
    case 6:
    case 8: {
      char working[kWorkPathSize];
      if (preparePath(path, working, kErrorIndexFile) != 0) return 0;
      DriveRecord* drive = findDrive(path, kFindFolder, kErrorIndexFile);
      if (drive == nullptr) return 0;
      auto* space = kind == 6 ? drive->ops->freeSpace : drive->ops->totalSpace;
      return space != nullptr ? space(drive, working) : 0;
    }
    default: fileError(1, 1); return -1;
  }
}

// Handles kinds 7 and 9, which queryPathDrive leaves out because their answers are text. Returns
// out on success and null on failure.
char* getFileStringProperty(const char* path, int32_t kind, char* out, uint32_t outSize) {
  if (path == nullptr || out == nullptr) {
    fileError(1, 2);
    return nullptr;
  }
  if (kind == 7) {
    DriveRecord* drive = findDrive(path, 0, kErrorIndexFile);
    if (drive == nullptr) return nullptr;
    // Game drives all report "user" in place of their own names.
    copyStringTruncated(out, isGameDrive(drive) ? "user" : drive->name, outSize);
    return out;
  }
  if (kind == 9) {
    if (fileExists(path) != 1 && queryPathDrive(path, 1) != 1) {
      fileError(4, 1);
      return nullptr;
    }
    DriveRecord* drive = findDrive(path, kFindQuiet, kErrorIndexFile);
    // The first search looks for a file, so a folder needs the second one.
    if (drive == nullptr) drive = findDrive(path, kFindQuiet | kFindFolder, kErrorIndexFile);
    char working[kWorkPathSize];
    char host[kWorkPathSize];
    // The order matters: the drive is checked before its ops are read, and working is filled
    // before hostDrivePath uses it.
    if (drive == nullptr || preparePath(path, working, kErrorIndexFile) != 0 || drive->ops->kind != kDriveKindHost ||
        hostDrivePath(drive, working, host) != 0) {
      fileError(1, 1);
      return nullptr;
    }
    copyStringTruncated(out, host, outSize);
    return out;
  }
  fileError(1, 1);
  return nullptr;
}

int32_t getFileSystemProperty(int32_t kind) {
  switch (kind) {
    case 1: {
      const char* root = driveRootFolder(kDriveRom);
      return root != nullptr ? 1 : 0;
    }
    // Kind 8 is the total space and kind 6 below is the free space, both cut to what 32 bits can
    // hold.
    case 2: return static_cast<int32_t>(clampToInt32(queryPathDrive("ram://", 8)));
    case 3: return static_cast<int32_t>(clampToInt32(queryPathDrive("ram://", 6)));
    default: fileError(1, 1); return -1;
  }
}

int64_t getDriveFreeSpace(int32_t slot) {
  const char* root = driveRootFolder(slot);
  if (root == nullptr) return 0;
  struct statvfs info;
  if (statvfs(root, &info) != 0) return 0;
  // Widened before multiplying: 2000000 blocks of 4096 bytes are 8192000000 bytes, more than 32
  // bits can hold. f_bavail counts the blocks open to ordinary users, leaving out those reserved
  // for root.
  return static_cast<int64_t>(static_cast<uint64_t>(info.f_bavail) * static_cast<uint64_t>(info.f_frsize));
}

// Does no work: every call sets error 1 and reports failure.
int32_t apiStub374() {
  fileError(1, 1);
  return 1;
}

}  // namespace k7r
