// The drive table, the drive search and the mapping of drive paths to host
// paths.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "runtime/kernel/config.h"
#include "runtime/kernel/error_state.h"
#include "runtime/kernel/format_print.h"
#include "runtime/kernel/state_blocks.h"
#include "runtime/kernel/string_helpers.h"
#include "runtime/storage/file_api.h"
#include "runtime/storage/file_internal.h"
#include "runtime/storage/file_system.h"
#include "runtime/storage/game_drives.h"

namespace k7r {

namespace {

FileSystemState fileState;

// Names of slots 0..5, in slot order.
const char kBuiltInDriveNames[6][9] = {"rom://", "ram://", "rst://", "raw://", "tmp://", "cache://"};

// stat follows symbolic links, so a link to a folder counts as a folder. A failed stat, for
// whatever reason, counts as no folder.
bool isHostFolder(const char* folder) {
  struct stat info;
  return stat(folder, &info) == 0 && S_ISDIR(info.st_mode);
}

// The slot is used as an index without a range check, so callers test or limit it first.
bool slotIsActive(int32_t slot) { return fileState.drives[slot].active != 0; }

// The flags are tried in a fixed order and the first one set decides: parent folder, then file or
// folder, then folder, and a plain file when none is set. An operation the drive lacks counts as
// "not there".
bool testDrive(DriveRecord* drive, uint32_t flags, const char* path, const char* parent) {
  const DriveOps* ops = drive->ops;
  // Used for files about to be created: the file itself may be missing, but its folder must exist.
  if ((flags & kFindParentExists) != 0) return ops->isFolder != nullptr && ops->isFolder(drive, parent);
  if ((flags & kFindFileOrFolder) != 0) {
    if (ops->isFolder != nullptr && ops->isFolder(drive, path)) return true;
    return ops->isFile != nullptr && ops->isFile(drive, path);
  }
  if ((flags & kFindFolder) != 0) return ops->isFolder != nullptr && ops->isFolder(drive, path);
  return ops->isFile != nullptr && ops->isFile(drive, path);
}

// Copy-on-write: a path without drive name that is about to be written is
// made to exist on ram:// first, its folders and, when another drive holds
// the file, a copy of it from rom://.
void prepareRamCopy(const char* path, const char* parent) {
  DriveRecord* ram = &fileState.drives[kDriveRam];
  if (ram->ops->isFolder == nullptr || !ram->ops->isFolder(ram, parent)) {
    for (int32_t slot = kLastGameDrive; slot >= 0; --slot) {
      DriveRecord* drive = &fileState.drives[slot];
      if (drive->active == 0 || drive->ops->isFolder == nullptr) continue;
      if (drive->ops->isFolder(drive, parent)) {
        makeDirectoryChain(parent, ram);
        break;
      }
    }
  }
  if (ram->ops->isFile == nullptr || !ram->ops->isFile(ram, path)) {
    for (int32_t slot = kLastGameDrive; slot >= 0; --slot) {
      DriveRecord* drive = &fileState.drives[slot];
      if (drive->active == 0 || drive->ops->isFile == nullptr) continue;
      if (drive->ops->isFile(drive, path)) {
        copyRomFileToRam(path);
        break;
      }
    }
  }
}

}  // namespace

FileSystemState* fileSystemState() { return &fileState; }

// Gives the six built-in slots their names without activating them. The host operations are filled
// here because activateDrive points its records at them.
void initDriveTable() {
  for (int32_t slot = 0; slot < 6; ++slot) copyString(fileState.drives[slot].name, kBuiltInDriveNames[slot]);
  fillHostDriveOps(&fileState.hostOps);
}

int initFile() {
  claimStateBlock(kStateBlockFileSystem, &fileState, sizeof fileState);
  initDriveTable();
  fileState.drives[kDriveRaw].root[0] = '\0';
  activateDrive(kDriveRaw, true);
  initGameDriveOps(&fileState.gameOps);
  initMemoryDrive();
  return 0;
}

void terminateFile() {
  clearGameDrives();
  closeAllFileRecords();
  freeAllFileLists();
  releaseStateBlock(kStateBlockFileSystem, &fileState, sizeof fileState);
}

// Copies the record into a free slot. The operations are held by pointer, so the table behind
// record->ops must live as long as the drive does. An occupied slot is refused with error 2 and
// keeps its drive.
int32_t installDrive(const DriveRecord* record, int32_t slot) {
  if (slot < 0 || slot >= kDriveSlotCount) return 1;
  if (slotIsActive(slot)) {
    setSubsystemError(kErrorIndexFile, 2, 1);
    return 1;
  }
  DriveRecord& target = fileState.drives[slot];
  // The record may be the slot itself, filled in place, and then there is nothing to copy. The
  // active mark and the index are set here whatever the record contained.
  if (&target != record) target = *record;
  target.active = 1;
  target.index = slot;
  return 0;
}

int32_t activateDrive(int32_t slot, bool writable) {
  if (slot < 0 || slot >= kDriveSlotCount) return 1;
  // Starts from what the slot already holds, so the name and root must be written there before
  // this call; only the operations and the read-only mark are replaced.
  DriveRecord record = fileState.drives[slot];
  record.ops = &fileState.hostOps;
  record.readOnly = writable ? 0 : 1;
  return installDrive(&record, slot);
}

int32_t deactivateDrive(int32_t slot) {
  if (slot < 0 || slot >= kDriveSlotCount || !slotIsActive(slot)) return 1;
  DriveRecord* drive = &fileState.drives[slot];
  // Must come before the slot is wiped: closing a file flushes its buffered bytes and calls the
  // drive's close operation, and both need the drive to be active.
  closeFileRecordsOfDrive(drive);
  std::memset(drive, 0, sizeof *drive);
  // The built-in drives keep their names: a root given again later must
  // find rom:// still called rom://.
  if (slot < 6) copyString(drive->name, kBuiltInDriveNames[slot]);
  return 0;
}

void setDriveRoot(const char* name, const char* folder) {
  if (name == nullptr) return;
  for (int32_t slot = 0; slot < 6; ++slot) {
    if (compareStringNoCase(name, kBuiltInDriveNames[slot]) != 0) continue;
    if (folder == nullptr) {
      deactivateDrive(slot);
      return;
    }
    copyStringTruncated(fileState.drives[slot].root, folder, sizeof fileState.drives[slot].root);
    activateDrive(slot, slot != kDriveRom);
    return;
  }
}

// Game drives are recognised by stackSwitch in their operations, the same mark that findDrive
// tests for kFindSkipGameDrives.
void clearGameDrives() {
  for (int32_t slot = 0; slot < kDriveSlotCount; ++slot) {
    DriveRecord* drive = &fileState.drives[slot];
    if (drive->active != 0 && drive->ops != nullptr && drive->ops->stackSwitch != 0) {
      std::memset(drive, 0, sizeof *drive);
    }
  }
}

int32_t setDataSubfolder(const char* text) {
  if (text == nullptr) {
    setSubsystemError(kErrorIndexFile, 1, 2);
    return 1;
  }
  // Measuring stops one character past the limit, which is enough to tell a text of exactly
  // kMaxPathLength characters, which is accepted, from a longer one.
  if (boundedStringLength(text, kMaxPathLength + 1) > kMaxPathLength) {
    setSubsystemError(kErrorIndexFile, 11, 1);
    return 1;
  }
  char working[kMaxPathLength + 1];
  copyString(working, text);
  if (compareStringBounded(working, "raw://", 6) != 0) {
    normalisePath(working);
    // Leading slashes are dropped so that the text can be joined below a drive root. A slash that
    // ends the text stays: "/data" becomes "data", but "/" remains "/".
    size_t leading = 0;
    while (working[leading] == '/' && working[leading + 1] != '\0') ++leading;
    std::memmove(working, working + leading, std::strlen(working + leading) + 1);
  }
  copyString(fileState.dataSubfolder, working);
  return 0;
}

void readExtraDriveSettings() {
  // The numbers must run without a gap from 0: the first one without an ID ends the list, so with
  // drives 0, 1 and 3 configured, drive 3 is not read.
  for (int32_t n = 0;; ++n) {
    char key[40];
    char id[256];
    char prefix[256];
    formatIntoBufferBounded(key, sizeof key, "FileExtraDrive%dID", n);
    if (readConfig(key, id) != 0) {
      fileState.useCase = getConfigBool("FileUseCase", 0) != 0 ? 1 : 0;
      return;
    }
    formatIntoBufferBounded(key, sizeof key, "FileExtraDrive%dPrefix", n);
    if (readConfig(key, prefix) != 0) return;
    addExtraDrive(prefix, id);
  }
}

int32_t addExtraDrive(const char* folder, const char* id) {
  if (folder == nullptr || id == nullptr) return 1;
  for (int32_t slot = kFirstExtraDrive; slot <= kLastExtraDrive; ++slot) {
    if (slotIsActive(slot)) continue;
    // Name and root go into the slot before activation, because activateDrive takes them from
    // there. The slot becomes active only if the folder exists on the host.
    DriveRecord* drive = &fileState.drives[slot];
    copyStringTruncated(drive->name, id, sizeof drive->name);
    copyStringTruncated(drive->root, folder, sizeof drive->root);
    if (!isHostFolder(folder)) return 1;
    return activateDrive(slot, true);
  }
  return 1;
}

// Returns 0 for an unknown or null id as well, so the result does not tell whether a drive was
// removed.
int32_t removeExtraDrive(const char* id) {
  if (id == nullptr) return 0;
  for (int32_t slot = kFirstExtraDrive; slot <= kLastExtraDrive; ++slot) {
    if (compareString(fileState.drives[slot].name, id) != 0) continue;
    deactivateDrive(slot);
    // deactivateDrive returns early for an inactive slot and leaves its name, so the name is
    // cleared here for that case too.
    fileState.drives[slot].name[0] = '\0';
    return 0;
  }
  return 0;
}

int32_t driveIndexOfPath(const char* path) {
  if (path == nullptr) return -1;
  for (int32_t slot = 0; slot <= kLastExtraDrive; ++slot) {
    const DriveRecord& drive = fileState.drives[slot];
    if (drive.active == 0) continue;
    const uint32_t length = stringLength(drive.name);
    // Comparing zero characters would match every path, so a drive without a name has to be
    // skipped.
    if (length == 0) continue;
    if (compareStringNoCaseBounded(drive.name, path, length) == 0) return slot;
  }
  return -1;
}

DriveRecord* findDrive(const char* path, uint32_t flags, uint32_t errorIndex) {
  if (driveIndexOfPath(path) == kDriveRaw) {
    DriveRecord* raw = &fileState.drives[kDriveRaw];
    if ((flags & kFindFolder) == 0) return raw;
    return raw->ops->isFolder != nullptr && raw->ops->isFolder(raw, path) ? raw : nullptr;
  }
  char working[kWorkPathSize];
  if (preparePath(path, working, errorIndex) != 0) return nullptr;
  const bool hasDriveName = hasDrivePrefix(working);

  char parent[kWorkPathSize] = "";
  if ((flags & (kFindWriteIntent | kFindParentExists)) != 0) {
    getPathDirectory(working, parent);
    size_t length = std::strlen(parent);
    if (length == 0) {
      copyString(parent, "/");
    } else if (parent[length - 1] == ':') {
      appendString(parent, "//");
    }
  }

  if ((flags & kFindWriteIntent) != 0 && !hasDriveName && (flags & kFindNoCopyOnWrite) == 0 &&
      slotIsActive(kDriveRam)) {
    prepareRamCopy(working, parent);
  }

  for (int32_t slot = kLastGameDrive; slot >= 0; --slot) {
    if (slot == kDriveRaw || !slotIsActive(slot)) continue;
    DriveRecord* drive = &fileState.drives[slot];
    if ((flags & kFindSkipGameDrives) != 0 && drive->ops->stackSwitch != 0) continue;
    if ((flags & kFindWriteIntent) != 0 && !hasDriveName && slot != kDriveRam) continue;
    if (!testDrive(drive, flags, working, parent)) continue;
    // A match on a read-only drive ends the search with error 1003 instead of trying lower slots.
    if ((flags & kFindWriteIntent) != 0 && drive->readOnly != 0) {
      if ((flags & kFindQuiet) == 0) setSubsystemError(errorIndex, 1003, 1);
      return nullptr;
    }
    return drive;
  }
  if ((flags & kFindQuiet) == 0) setSubsystemError(errorIndex, 4, 1);
  return nullptr;
}

int32_t drivePathToHost(char* out, const char* path, int32_t slot, uint32_t outSize, uint32_t errorIndex) {
  if (path == nullptr || path[0] == '\0') {
    setSubsystemError(errorIndex, 1, 2);
    return 1;
  }
  if (slot == kDriveRaw) {
    const char* rest = std::strlen(path) >= 6 ? path + 6 : path;
    copyStringTruncated(out, rest, outSize);
    return 0;
  }
  if (boundedStringLength(path, kMaxPathLength + 1) > kMaxPathLength) {
    setSubsystemError(errorIndex, 11, 2);
    return 1;
  }
  char copy[kMaxPathLength + 1];
  copyString(copy, path);
  stripDrivePrefix(copy);
  normalisePath(copy);
  // "." and "/" both mean the drive's root, so nothing is joined after it.
  if ((copy[0] == '.' || copy[0] == '/') && copy[1] == '\0') copy[0] = '\0';
  // A path that still climbs out of the drive after folding, whether by a
  // "../" or as a bare "..", would name a folder above the drive's root.
  const bool climbs = compareStringBounded(copy, "../", 3) == 0 || compareString(copy, "..") == 0;
  if (climbs || (copy[0] != '\0' && copy[1] == ':')) {
    copyStringTruncated(out, " <invalid path>", outSize);
    setSubsystemError(errorIndex, 11, 1);
    return 1;
  }
  if (slot < 0 || slot >= kDriveSlotCount || !slotIsActive(slot) ||
      fileState.drives[slot].ops->kind != kDriveKindHost) {
    setSubsystemError(errorIndex, 10, 1);
    return 1;
  }
  copyStringTruncated(out, fileState.drives[slot].root, outSize);
  if ((slot == kDriveRom || slot == kDriveRam) && fileState.dataSubfolder[0] != '\0') {
    joinPath(out, fileState.dataSubfolder, outSize);
  }
  joinPath(out, copy, outSize);
  for (char* c = out; *c != '\0'; ++c) {
    if (*c == '\\') *c = '/';
  }
  // matchPathCase rewrites the path in place with kWorkPathSize as its bound, so smaller buffers
  // must skip it. Its result is ignored because a file about to be created has no match yet.
  if (fileState.useCase == 0 && outSize >= static_cast<uint32_t>(kWorkPathSize)) matchPathCase(out);
  return 0;
}

// Out must hold kWorkPathSize characters. A path naming another drive returns 1 without an error
// being recorded. Slots above kDriveCache also refuse a path that has no drive name.
int32_t hostDrivePath(const DriveRecord* drive, const char* path, char* out) {
  if (drive->index == kDriveRaw) {
    const char* rest = hasDrivePrefix(path) && std::strlen(path) >= 6 ? path + 6 : path;
    copyStringTruncated(out, rest, kWorkPathSize);
    return 0;
  }
  if (hasDrivePrefix(path) || drive->index > kDriveCache) {
    if (driveIndexOfPath(path) != drive->index) return 1;
  }
  return drivePathToHost(out, path, drive->index, kWorkPathSize, kErrorIndexFile);
}

int32_t toOSPath(char* out, const char* path, int32_t modeCode, uint32_t outSize, uint32_t errorIndex) {
  const uint32_t flags =
      modeCode == 9 ? kFindSkipGameDrives : kFindWriteIntent | kFindSkipGameDrives | kFindParentExists;
  DriveRecord* drive = findDrive(path, flags, errorIndex);
  if (drive == nullptr) return 1;
  return drivePathToHost(out, path, drive->index, outSize, errorIndex);
}

const char* driveRootFolder(int32_t slot) {
  if (slot == kDriveRaw) return "";
  if (slot < 0 || slot >= kDriveSlotCount || !slotIsActive(slot)) return nullptr;
  if (fileState.drives[slot].ops->kind != kDriveKindHost) return nullptr;
  return fileState.drives[slot].root;
}

// Corrects the path component by component, from the left, by recursion. If the disk has
// "/g/data/a.txt", then "/g/Data/A.TXT" first has its parent corrected to "/g/data", and then that
// folder is read for a name equal to "A.TXT" apart from case.
int32_t matchPathCase(char* path) {
  if (path == nullptr || path[0] == '\0') return 0;
  if (access(path, F_OK) == 0) return 1;
  char name[kWorkPathSize];
  char parent[kWorkPathSize];
  getPathFileName(path, name, true);
  getPathDirectory(path, parent);
  if (parent[0] == '\0') return 0;
  if (access(parent, F_OK) != 0) {
    if (matchPathCase(parent) == 0) return 0;
    // The corrected parent differs only in case and so has the same length; it is copied without
    // its terminator to keep the file name behind it. The correction stays even when the name is
    // not found.
    std::memcpy(path, parent, std::strlen(parent));
  }
  DIR* folder = opendir(parent);
  if (folder == nullptr) return 0;
  int32_t matched = 0;
  while (struct dirent* entry = readdir(folder)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (strcasecmp(entry->d_name, name) != 0) continue;
    copyString(path, parent);
    joinPath(path, entry->d_name, kWorkPathSize);
    matched = 1;
    break;
  }
  closedir(folder);
  return matched;
}

int32_t makeDirectoryChain(const char* folder, DriveRecord* drive) {
  if (drive->ops->isFolder != nullptr && drive->ops->isFolder(drive, folder)) return 0;
  if (drive->ops->makeFolder == nullptr) return 1;
  enterInternalUse();
  char copy[kWorkPathSize];
  copyStringTruncated(copy, folder, sizeof copy);
  normalisePath(copy);
  size_t leading = 0;
  while (copy[leading] == '/' && copy[leading + 1] != '\0') ++leading;
  std::memmove(copy, copy + leading, std::strlen(copy + leading) + 1);
  const char* prefixEnd = std::strstr(copy, "://");
  size_t from = prefixEnd != nullptr ? static_cast<size_t>(prefixEnd - copy) + 3 : 0;
  for (size_t i = from + 1; copy[i] != '\0'; ++i) {
    if (copy[i] != '/') continue;
    copy[i] = '\0';
    drive->ops->makeFolder(drive, copy);
    copy[i] = '/';
  }
  const int32_t result = drive->ops->makeFolder(drive, copy);
  leaveInternalUse();
  return result;
}

int32_t copyRomFileToRam(const char* path) {
  enterInternalUse();
  char name[kWorkPathSize];
  formatIntoBufferBounded(name, sizeof name, "ram://%s", path);
  FileHandle target = openFile(name, "wb");
  if (target == 0) {
    leaveInternalUse();
    return 1;
  }
  formatIntoBufferBounded(name, sizeof name, "rom://%s", path);
  FileHandle source = openFile(name, "rb");
  if (source == 0) {
    closeFile(target);
    leaveInternalUse();
    return 1;
  }
  const int64_t size = getFileSize(source);
  int64_t copied = 0;
  bool writeFailed = false;
  uint8_t chunk[256];
  for (;;) {
    const int32_t got = readFileData(chunk, 1, sizeof chunk, source);
    if (got > 0) {
      const int32_t wrote = writeFileData(chunk, 1, static_cast<uint32_t>(got), target);
      if (wrote != got) {
        writeFailed = true;
        break;
      }
      copied += got;
    }
    // A chunk that is not full ends the copy: 600 bytes arrive as 256, 256 and 88, and 512 bytes
    // take a third read that returns 0. Comparing the total with the size afterwards catches a
    // read that stopped early.
    if (got < static_cast<int32_t>(sizeof chunk)) break;
  }
  closeFile(source);
  closeFile(target);
  leaveInternalUse();
  return writeFailed || copied != size ? 1 : 0;
}

}  // namespace k7r
