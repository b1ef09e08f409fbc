// Registry of subsystem state blocks: each subsystem keeps its globals in one
// block, claimed by index when it starts and released zeroed when it ends, so
// that every game image starts from zeros. Used on the application thread.
#pragma once

#include <cstdint>

namespace k7r {

// Indices of the blocks in use.
enum StateBlockIndex : uint32_t {
  kStateBlockLoader = 1,
  kStateBlockMemory = 2,
  kStateBlockCallbacks = 3,
  kStateBlockDevice = 4,  // also claimed by the Error subsystem
  kStateBlockKeyboard = 5,
  kStateBlockAudio = 6,
  kStateBlockSurface = 9,
  kStateBlockGL = 10,
  kStateBlockVibration = 11,
  kStateBlockSound = 12,
  kStateBlockFileSystem = 13,
  kStateBlockConfig = 14,
  kStateBlockDebug = 15,
  kStateBlockSockets = 17,
  kStateBlockVideo = 18,
  kStateBlockTimers = 20,
  kStateBlockCompression = 21,
  kStateBlockFibres = 23,
  kStateBlockCrypto = 24,
  kStateBlockExtensions = 25,
  kStateBlockPointer = 26,
  kStateBlockAccelerometer = 27,
  kStateBlockThreadCore = 30,
};

// Zeroes the block and marks the index claimed; does nothing when it is
// claimed already (the contents stay).
void claimStateBlock(uint32_t index, void* block, uint32_t size);
// Marks the index free and zeroes the block.
void releaseStateBlock(uint32_t index, void* block, uint32_t size);
// Forgets every claim; the host end calls it after releasing its own block.
void resetStateBlocks();
bool isStateBlockClaimed(uint32_t index);

}  // namespace k7r
