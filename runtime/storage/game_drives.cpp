/*
 * Adapts a table of game functions to the DriveOps interface, so the file layer can use them like
 * any other drive's operations. addGameDrive copies the caller's table into the root field of a
 * free slot's record, and the operations look their function up there by word index. The records
 * share the state's single gameOps block, which initGameDriveOps fills, so the copied table is
 * what tells one game drive from another. removeGameDrive relies on that too: it finds the slot by
 * comparing the stored bytes.
 */
#include "runtime/storage/game_drives.h"

#include <cstring>

#include "runtime/kernel/callbacks.h"
#include "runtime/kernel/error_state.h"

namespace k7r {

namespace {

enum GameDriveWord : int32_t {
  kOpen = 0,
  kRead = 1,
  kSeek = 3,
  kTell = 4,
  kClose = 5,
  kFolderOpen = 6,
  kFolderNext = 7,
  kFolderClose = 8,
  kWrite = 9,
  kRemove = 10,
};

constexpr int32_t kFolderProbeSize = 128;

// Valid only for a record filled by addGameDrive; in a host drive's record the same field holds a
// folder path.
const GameDriveTable* tableOf(const DriveRecord* drive) { return reinterpret_cast<const GameDriveTable*>(drive->root); }

uintptr_t word(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }

// Calls a word of the drive's table; the game's result is its low 32 bits.
int32_t call(const DriveRecord* drive, int32_t index, uintptr_t a1 = 0, uintptr_t a2 = 0, uintptr_t a3 = 0,
             uintptr_t a4 = 0) {
  auto function = reinterpret_cast<GameFunction>(tableOf(drive)->words[index]);
  return static_cast<int32_t>(callGameFunction(function, a1, a2, a3, a4, 0));
}

// Handles are words of the game; 0 is none.
uintptr_t callForHandle(const DriveRecord* drive, int32_t index, uintptr_t a1, uintptr_t a2 = 0) {
  // The result keeps its full width, unlike that of call: a handle may be a pointer, and cutting
  // it to 32 bits would break it on a 64-bit host.
  auto function = reinterpret_cast<GameFunction>(tableOf(drive)->words[index]);
  return static_cast<uintptr_t>(callGameFunction(function, a1, a2, 0, 0, 0));
}

void* gameOpen(DriveRecord* drive, const char* path, const char* mode, int32_t) {
  return reinterpret_cast<void*>(callForHandle(drive, kOpen, word(path), word(mode)));
}

int32_t gameRead(DriveRecord* drive, void* buffer, int32_t count, void* handle) {
  // The element size of 1 makes the count, and so the game's fread-like result, a number of bytes.
  return call(drive, kRead, word(buffer), 1, static_cast<uintptr_t>(count), word(handle));
}

int32_t gameSeek(DriveRecord* drive, void* handle, int32_t offset, int32_t whence) {
  // The offset is widened as a signed value first, so on a 64-bit host -4 reaches the game as a
  // full-width negative word and not as 4294967292.
  if (call(drive, kSeek, word(handle), static_cast<uintptr_t>(static_cast<intptr_t>(offset)),
           static_cast<uintptr_t>(whence)) != 0) {
    return -1;
  }
  // The game's seek reports only success, so the new position has to be asked for separately.
  return call(drive, kTell, word(handle));
}

void gameClose(DriveRecord* drive, void* handle) { call(drive, kClose, word(handle)); }

void* gameFolderOpen(DriveRecord* drive, const char* path) {
  return reinterpret_cast<void*>(callForHandle(drive, kFolderOpen, word(path)));
}

int32_t gameFolderNext(DriveRecord* drive, void* folder, char* buffer, int32_t size) {
  return call(drive, kFolderNext, word(folder), word(buffer), static_cast<uintptr_t>(size));
}

void gameFolderClose(DriveRecord* drive, void* folder) { call(drive, kFolderClose, word(folder)); }

int32_t gameWrite(DriveRecord* drive, const void* buffer, int32_t count, void* handle) {
  // The write word is optional, so it is tested before the call; without it, 0 bytes are written.
  if (tableOf(drive)->words[kWrite] == 0) return 0;
  return call(drive, kWrite, word(buffer), 1, static_cast<uintptr_t>(count), word(handle));
}

int32_t gameRemove(DriveRecord* drive, const char* path) {
  // Never checked when the drive was added: a table without it cannot
  // remove anything.
  if (tableOf(drive)->words[kRemove] == 0) return 1;
  return call(drive, kRemove, word(path));
}

// A folder counts only when it yields at least one entry.
bool gameIsFolder(DriveRecord* drive, const char* path) {
  uintptr_t folder = callForHandle(drive, kFolderOpen, word(path));
  if (folder == 0) return false;
  char name[kFolderProbeSize] = "";
  bool hasEntry = call(drive, kFolderNext, folder, word(name), kFolderProbeSize) == 0;
  call(drive, kFolderClose, folder);
  return hasEntry;
}

bool gameIsFile(DriveRecord* drive, const char* path) {
  // The table has no existence test, so a file exists when it opens for reading; the handle is
  // closed again at once.
  uintptr_t handle = callForHandle(drive, kOpen, word(path), word("rb"));
  if (handle == 0) return false;
  call(drive, kClose, handle);
  return true;
}

int64_t gameSize(DriveRecord* drive, const char* path) {
  uintptr_t handle = callForHandle(drive, kOpen, word(path), word("rb"));
  if (handle == 0) return -1;
  // Whence 2 is the end of the file, so the position told next is the length: 300 for a file of
  // 300 bytes.
  call(drive, kSeek, handle, 0, 2);
  const int64_t size = call(drive, kTell, handle);
  call(drive, kClose, handle);
  return size;
}

}  // namespace

// Operations not set here, such as makeFolder, rename and flush, stay null, which marks them as
// lacking.
void initGameDriveOps(DriveOps* ops) {
  *ops = DriveOps{};
  ops->kind = kDriveKindGame;
  ops->stackSwitch = 1;
  ops->open = gameOpen;
  ops->read = gameRead;
  ops->seek = gameSeek;
  ops->close = gameClose;
  ops->folderOpen = gameFolderOpen;
  ops->folderNext = gameFolderNext;
  ops->folderClose = gameFolderClose;
  ops->write = gameWrite;
  ops->remove = gameRemove;
  ops->isFolder = gameIsFolder;
  ops->isFile = gameIsFile;
  ops->size = gameSize;
}

int32_t addGameDrive(const GameDriveTable* table) {
  bool complete = table != nullptr;
  // Stops at the first zero word; a null table never enters the loop.
  for (int32_t i = 0; complete && i < kGameDriveRequiredWords; ++i) complete = table->words[i] != 0;
  if (!complete) {
    setSubsystemError(kErrorIndexFile, 1, 1);
    return 1;
  }
  FileSystemState* state = fileSystemState();
  for (int32_t slot = kFirstGameDrive; slot <= kLastGameDrive; ++slot) {
    // The lowest free slot is taken. Equal tables are not refused: each takes a slot, and each
    // removal frees the lowest match.
    if (state->drives[slot].active != 0) continue;
    DriveRecord record{};
    std::memcpy(record.root, table, sizeof *table);
    record.ops = &state->gameOps;
    record.readOnly = table->words[kWrite] == 0 ? 1 : 0;
    return installDrive(&record, slot);
  }
  setSubsystemError(kErrorIndexFile, 2, 1);
  return 1;
}

int32_t removeGameDrive(const GameDriveTable* table) {
  // addGameDrive refuses a table without an open word, so no installed drive could match one.
  if (table == nullptr || table->words[kOpen] == 0) {
    setSubsystemError(kErrorIndexFile, 1, 1);
    return 1;
  }
  FileSystemState* state = fileSystemState();
  for (int32_t slot = 0; slot <= kLastGameDrive; ++slot) {
    const DriveRecord& drive = state->drives[slot];
    // The scan also passes the built-in and extra drives; stackSwitch keeps their folder text from
    // being compared as a table.
    if (drive.active == 0 || drive.ops == nullptr || drive.ops->stackSwitch == 0) continue;
    if (std::memcmp(drive.root, table, sizeof *table) != 0) continue;
    return deactivateDrive(slot);
  }
  setSubsystemError(kErrorIndexFile, 4, 1);
  return 1;
}

}  // namespace k7r
