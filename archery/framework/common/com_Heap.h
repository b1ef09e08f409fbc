#pragma once

#include <cstddef>
#include <cstdint>

#include "common/com_HeapStats.h"

// The archery program's memory manager. Every allocation of the program goes
// through alloc/free (the Molvane program's global operators forward here).
// In this program every block is a direct platform block; the page
// allocators for small, medium and large blocks exist beside the direct path
// and nothing routes to them unless a caller asks for them by name.
//
// Thread safety: the main thread, the analytics thread and the media-event
// callback allocate, so every entry point below is serialised by one heap
// mutex. The mutex is constant-initialised, so allocations made during static
// initialisation (before init) are served too: they go straight to the
// platform.
class com_Heap {
 public:
  static constexpr uint32_t StandardPageLength = 65512;
  static constexpr int SmallClassCount = 33;
  static constexpr uint32_t SmallBumpStart = 6;
  static constexpr uint32_t MediumHeaderSize = 32;
  // A split leaves a free remainder only when it is at least this long.
  static constexpr uint32_t MediumMinimumRemainder = 288;
  static constexpr uint8_t SmallUsedMark = 0xAA;
  static constexpr uint8_t MediumGuard = 0xBB;
  static constexpr uint8_t LargeMark = 0xCC;
  static constexpr uint8_t FreedMark = 0xDD;
  static constexpr std::size_t EmergencyRequest = 1073741824;
  // Large blocks: page pointer first, mark in the header's last byte.
  static constexpr uint32_t LargeHeaderSize = sizeof(void*) <= 4 ? 8 : 16;

  // Header of a page. The usable area (`start`, `length` bytes) follows it.
  // The header sits at the start of the platform block it was cut from
  // (the platform's blocks are aligned to 8), so the page's own address is
  // what goes back to the platform: 24 bytes of header on 32-bit, and a
  // page request of length + 31 with the alignment slack.
  struct Page {
    uint8_t* start;
    uint32_t length;
    Page* next;
    Page* prev;
    // Medium pages: longest free block and the head of the free-block
    // list, as an offset into the usable area (NoBlock when empty).
    uint32_t largestFree;
    uint32_t freeHead;
  };
  static constexpr uint32_t NoBlock = 0xFFFFFFFFu;

  // Lifecycle of the one heap object (main creates it first thing, and
  // finalizes it after the application object is gone).
  static void init();
  // Empties the page allocators and takes a fresh active small page.
  static void reset();
  // Returns every page, the spare page and the emergency block.
  static void releaseAll();
  static void finalize();
  static bool exists();

  // Allocation entry: size 0 counts as 1; null on failure. The call
  // counter moves either way.
  static void* alloc(std::size_t size, const char* sourceFile, int32_t line);
  static void free(void* block, const char* sourceFile, int32_t line);
  // 0 gives null; without a heap object a plain platform block.
  static void* allocRaw(std::size_t size);
  static void freeRaw(void* block);
  static void* allocZeroed(std::size_t size);
  static char* strdup(const char* text);
  // 16-byte aligned blocks with at least 4 bytes in front of the result.
  static void* allocAligned(std::size_t size);
  static void freeAligned(void* block);

  static void getStatistics(com_HeapStats* allocations, com_HeapStats* releases);
  static void getUsageStatistics(com_HeapStats* inUse);
  // Resets the allocation and release records, not the in-use record.
  static void resetStatistics();
  static int32_t getAllocCallCount();
  static int32_t getDirectBlockCount();
  static int32_t getPagesInUse();

  // Page-level allocators. No allocation of the program is routed here.
  static void* allocSmall(std::size_t size);
  static void freeSmall(void* payload);
  static void* allocMedium(std::size_t size);
  static void freeMedium(void* payload);
  static void* allocLarge(std::size_t size);
  static void freeLarge(void* payload);
  static void releaseSparePage();
  static bool reserveEmergencyBlock();
  static bool hasEmergencyBlock();

  // Small size classes: 0 for sizes below 4, else
  // ((size + 9) rounded down to 8, minus 2) / 8; payload 8 * class + 6.
  static int32_t smallSizeClass(std::size_t size);
  static uint32_t smallPayloadLength(std::size_t size);
  // Medium block length: size rounded up to 8 plus the 32-byte header.
  static uint32_t mediumBlockLength(std::size_t size);
  // Gives every byte of a page's usable area (rounded down to 8) to one
  // free medium block.
  static void formatMediumPage(Page* page);
  // Cuts a block of `blockLength` bytes from the end of the page's first
  // free block that is long enough, or hands the whole free block out when
  // less than 288 bytes would be left; returns the payload or null.
  static void* splitMediumBlock(Page* page, uint32_t blockLength);
  // Length of the medium block whose payload this is (header included).
  static uint32_t mediumBlockLengthOf(const void* payload);

  // Writes the page report into `buffer` (always terminated, cut to fit);
  // returns the length written.
  static std::size_t report(char* buffer, std::size_t capacity);
  static void printReport();
};
