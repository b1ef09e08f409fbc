// Whole-file saves that a crash or a kill cannot leave half written.
#pragma once

#include <cstddef>
#include <string>

// Replaces the file at `path` with `size` bytes from `data`: writes
// "<path>.tmp" in the same folder, flushes it to the disk and renames it over
// the old file, so the file always holds either its old or its new content.
// A failure is logged at level 0, leaves the old file as it was, removes the
// temporary and answers false.
bool ozm_writeFileAtomically(const std::string& path, const void* data, size_t size);

inline bool ozm_writeFileAtomically(const std::string& path, const std::string& bytes) {
  return ozm_writeFileAtomically(path, bytes.data(), bytes.size());
}
