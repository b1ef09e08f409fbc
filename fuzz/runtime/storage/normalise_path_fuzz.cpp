// Drive paths as games and configuration give them: canonical form and the
// preparation every file operation starts with.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "runtime/kernel/error_state.h"
#include "runtime/storage/file_system.h"

using namespace k7r;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= kWorkPathSize) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();  // up to the first NUL, as a C string arrives
  char path[kWorkPathSize];
  std::memcpy(path, text.c_str(), text.size() + 1);
  normalisePath(path);
  // Canonical forms only ever shrink, except that an empty part becomes "."
  // or "/".
  if (std::strlen(path) > text.size() + 1) __builtin_trap();

  char prepared[kWorkPathSize];
  if (preparePath(text.c_str(), prepared, kErrorIndexFile) == 0 && std::strlen(prepared) > text.size() + 1) {
    __builtin_trap();
  }
  char name[kWorkPathSize];
  getPathDirectory(path, name);
  getPathFileName(path, name, false);
  getPathExtension(path, name);
  return 0;
}
