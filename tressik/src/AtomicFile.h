// Whole-file saves that a crash or a kill cannot leave half written.
#pragma once

#include <string>

// Replaces the file at `path` with `bytes`: writes "<path>.tmp" in the same
// folder, flushes it to the disk and renames it over the old file, so the
// file always holds either its old or its new content. A failure is logged
// at level 0, leaves the old file as it was and answers false.
bool writeFileAtomically(const std::string& path, const std::string& bytes);
