// Game images (".k7r"): position-dependent ARM code and data linked at a
// fixed base, with sections that name the runtime functions the image calls
// and the words that move when it is placed elsewhere. readGameImage reads
// one from a byte source, checks that it can run here, places it and links
// it against the loader's function table.
#pragma once

#include <cstdint>

#include "runtime/kernel/api_table.h"

namespace k7r {

constexpr uint32_t kGameImageSignature = 0x55334558;  // "XE3U"
constexpr uint32_t kGameImageHeaderBytes = 64;
// Blocks are read in chunks of this size, with a yield after each.
constexpr uint32_t kImageReadChunkBytes = 32768;

// Section types of the section area.
enum ImageSectionType : uint32_t {
  kSectionNames = 0,
  kSectionAbsoluteRelocations = 1,
  kSectionArmBranchImports = 2,
  kSectionThumbCallImports = 3,
  kSectionPointerImports = 4,
};

using ImageReadFunction = int32_t (*)(void* buffer, int32_t size, void* context);

struct GameImage {
  char hostPath[128];  // first, so that the record doubles as its path
  ImageReadFunction read;
  int32_t bytesRead;
  uint8_t header[kGameImageHeaderBytes];
  uint32_t extensionLength;
  uint32_t codeSize;  // non-zero: split image
  void* readContext;
  uint8_t* sectionBuffer;
  uint8_t* codeBlock;
  uint32_t codeBlockSize;
  uint8_t* dataBlock;
  uint8_t* trailingBuffer;
  uint8_t* additionalBuffer;
  void* nameIndex;
  uint8_t* stubTable;
  uint32_t stubEntrySize;
  // Stubs begin with two Thumb halfwords (architectures without BLX).
  uint8_t thumbStubs;
};

// The header fields the loader uses (little-endian words).
struct ImageHeaderFields {
  uint32_t signature;
  uint32_t versionWord;
  uint8_t architecture;
  uint8_t needsFloatingPoint;
  uint32_t sectionAreaSize;
  uint32_t fileSize;
  uint32_t memorySize;
  uint32_t trailingSize;
  uint32_t entryOffset;
  uint32_t headerAreaSize;
  uint32_t embeddedConfigSize;
  uint32_t linkBase;
  uint32_t additionalPresent;
  uint32_t additionalSize;
};
ImageHeaderFields parseImageHeader(const uint8_t* header);

// Null on failure, after the report. The loader's function table must be
// built (buildApiTable on loaderApiTable()).
GameImage* readGameImage(const char* hostPath, ImageReadFunction read, void* context);
void* getImageEntry(const GameImage* image);
void unloadGameImage(GameImage* image);
// 0, or 1 on a short chunk or a quit request.
int readImageBlock(void* buffer, uint32_t size, GameImage* image);
// True when the last failed read was stopped by a quit request (its
// read-failed report was left out); cleared by the next read.
bool wasImageReadStoppedByQuit();
// The image being read, null outside readGameImage.
GameImage* getImageBeingRead();
// Memory size of the last image whose header was read (insufficient-memory
// report).
int32_t getImageApplicationSize();

// The image's architecture may run on the device's (0..13 each).
bool isArchitectureCompatible(int32_t image, int32_t device);
// "ARM4T" .. "MIPS"; "" from 14 on.
const char* architectureName(int32_t architecture);
// The version warnings of a new-format image; never stops the load.
void checkImageCompatibility(int32_t major, int32_t minor, int32_t revision, int32_t architecture,
                             bool needsFloatingPoint);
// Branch patching, in the game's 32-bit addresses. An ARM B/BL keeps its
// condition and opcode byte; toThumb makes it a BLX to Thumb code.
uint32_t encodeArmBranch(uint32_t instruction, uint32_t location, uint32_t destination, bool toThumb);
// A Thumb BL (blForm) or BLX pair at location calling destination.
void encodeThumbCall(uint16_t* first, uint16_t* second, uint32_t location, uint32_t destination, bool blForm);
// The stub's ARM and Thumb entries of an entry in a loaded image.
uint32_t stubArmEntry(const GameImage* image, int32_t entry);
uint32_t stubThumbEntry(const GameImage* image, int32_t entry);

}  // namespace k7r
