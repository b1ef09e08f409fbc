// The Molvane program's global allocation operators: every allocation of the
// program, the standard library's included, goes to the framework heap. Only
// the program links this file (target archery_heap_operators); test binaries
// of other units and other programs keep the system's operators.
//
// operator new never returns null: the standard containers rely on
// std::bad_alloc. The heap serves requests made during static
// initialisation, before main creates the heap object, from the platform.

#include <cstdint>
#include <cstring>
#include <new>

#include "common/com_Heap.h"

namespace {

void* allocOrThrow(std::size_t size) {
  void* block = com_Heap::alloc(size, "", 0);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

// Over-aligned requests: the block is taken from the heap with room to round
// up, and the heap block's start is kept in the word in front of the result.
void* allocAlignedBlock(std::size_t size, std::size_t alignment) {
  if (alignment < sizeof(void*)) alignment = sizeof(void*);
  if (size > SIZE_MAX - alignment - sizeof(void*)) return nullptr;
  void* raw = com_Heap::alloc(size + alignment + sizeof(void*), "", 0);
  if (raw == nullptr) return nullptr;
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*);
  const std::uintptr_t result = (start + alignment - 1) & ~(std::uintptr_t{alignment} - 1);
  std::memcpy(reinterpret_cast<void*>(result - sizeof(void*)), &raw, sizeof(void*));
  return reinterpret_cast<void*>(result);
}

void freeAlignedBlock(void* block) {
  if (block == nullptr) return;
  void* raw = nullptr;
  std::memcpy(&raw, static_cast<char*>(block) - sizeof(void*), sizeof(void*));
  com_Heap::free(raw, "", 0);
}

}  // namespace

void* operator new(std::size_t size) { return allocOrThrow(size); }

void* operator new[](std::size_t size) { return allocOrThrow(size); }

void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return com_Heap::alloc(size, "", 0); }

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return com_Heap::alloc(size, "", 0); }

void operator delete(void* block) noexcept { com_Heap::free(block, "", 0); }

void operator delete[](void* block) noexcept { com_Heap::free(block, "", 0); }

void operator delete(void* block, std::size_t) noexcept { com_Heap::free(block, "", 0); }

void operator delete[](void* block, std::size_t) noexcept { com_Heap::free(block, "", 0); }

void operator delete(void* block, const std::nothrow_t&) noexcept { com_Heap::free(block, "", 0); }

void operator delete[](void* block, const std::nothrow_t&) noexcept { com_Heap::free(block, "", 0); }

void* operator new(std::size_t size, std::align_val_t alignment) {
  void* block = allocAlignedBlock(size, static_cast<std::size_t>(alignment));
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void* operator new[](std::size_t size, std::align_val_t alignment) { return operator new(size, alignment); }

void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocAlignedBlock(size, static_cast<std::size_t>(alignment));
}

void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocAlignedBlock(size, static_cast<std::size_t>(alignment));
}

void operator delete(void* block, std::align_val_t) noexcept { freeAlignedBlock(block); }

void operator delete[](void* block, std::align_val_t) noexcept { freeAlignedBlock(block); }

void operator delete(void* block, std::size_t, std::align_val_t) noexcept { freeAlignedBlock(block); }

void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { freeAlignedBlock(block); }

void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { freeAlignedBlock(block); }

void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { freeAlignedBlock(block); }
