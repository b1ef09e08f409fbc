// Paths come from data files and from the game: every path operation on
// arbitrary UTF-16 text. The input's first byte picks the base directory's
// length; the rest, two bytes a character, is split at 0xFFFF into the base
// and a path.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "io/io_FileSystem.h"
#include "io/io_Path.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::vector<char16_t> chars;
  for (std::size_t i = 0; i + 1 < size; i += 2) chars.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  std::size_t split = 0;
  while (split < chars.size() && chars[split] != 0xFFFF) ++split;
  const int32_t baseLength = static_cast<int32_t>(split);
  const int32_t pathStart = static_cast<int32_t>(split < chars.size() ? split + 1 : split);
  const int32_t pathLength = static_cast<int32_t>(chars.size()) - pathStart;

  io_Path base;
  base.assign(chars.data(), baseLength);
  io_Path path;
  path.assign(chars.data() + pathStart, pathLength);

  io_FileSystem::create();
  io_FileSystem* fileSystem = io_FileSystem::get();
  fileSystem->setBaseDirectory(base);
  io_Path resolved;
  resolved.assign(path);
  fileSystem->makeAbsolute(resolved);
  resolved.terminated();

  io_Path joined;
  joined.assign(base);
  joined.join(path);
  joined.normalize();
  joined.isRoot();
  io_Path part;
  joined.directory(part);
  joined.baseName(part);
  joined.extension(part);
  joined.relativeTo(part, base);
  joined.rebase(part, base, path);
  joined.setDirectory(base);
  joined.setExtension(path.chars(), path.length());
  joined.setExtension(nullptr, 0);
  joined.stripLeadingSeparators();
  joined.stripTrailingSeparators();
  joined.appendSeparator();
  io_FileSystem::destroy();
  return 0;
}
