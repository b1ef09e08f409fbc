// Game-supplied drives: a game hands over a table of its own file functions
// and the file layer treats it as a nameless drive in one of the slots
// 11..14, asked before every other drive. Every operation on such a drive
// calls the game's function through callGameFunction (the game's stack, the
// API lock released for the call).
#pragma once

#include <cstdint>

#include "runtime/storage/file_system.h"

namespace k7r {

// 16 words given by the game; a word holds a function of the game.
//  0 open(path, mode) -> handle or 0        1 read(buffer, 1, count, handle)
//  2 required, never called                 3 seek(handle, offset, whence) -> 0
//  4 tell(handle) -> position               5 close(handle)
//  6 folderOpen(path) -> folder or 0        7 folderNext(folder, buffer, size) -> 0, else end
//  8 folderClose(folder)                    9 write(buffer, 1, count, handle); none: read-only
// 10 remove(path) -> 0                      11..15 not used (but compared on removal)
struct GameDriveTable {
  uintptr_t words[16];
};
static_assert(sizeof(GameDriveTable) <= sizeof(DriveRecord::root), "the table lives in the drive's root field");

constexpr int32_t kGameDriveRequiredWords = 9;

// Fills the operations shared by every game-supplied drive.
void initGameDriveOps(DriveOps* ops);
// 0 added; 1 with File error 1 (no table, a required word missing) or 2 (all
// four slots taken).
int32_t addGameDrive(const GameDriveTable* table);
// Removes the drive whose table equals this one byte for byte, closing its
// files; 1 with File error 1 (no table) or 4 (no such drive).
int32_t removeGameDrive(const GameDriveTable* table);

}  // namespace k7r
