// qvscene DESCRIPTION OUT.qv [--clips NAMES TABLE] — writes a scene file
// from a text description (the language is in qv_SceneDescription.h); with
// --clips also the description's animation clips, as the two clip-table
// files of the engine's animation takes.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "qv_SceneDescription.h"

namespace {

bool writeFile(const char* path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(data), std::streamsize(size));
  out.close();
  if (!out) {
    std::fprintf(stderr, "qvscene: cannot write %s\n", path);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool clips = argc == 6 && std::strcmp(argv[3], "--clips") == 0;
  if (argc != 3 && !clips) {
    std::fprintf(stderr, "usage: qvscene DESCRIPTION OUT.qv [--clips NAMES TABLE]\n");
    return 2;
  }
  try {
    const qvtool::SceneDescription scene = qvtool::describeScene(argv[1]);
    if (!writeFile(argv[2], scene.file.data(), scene.file.size())) return 1;
    if (clips) {
      const std::string names = qvtool::clipNamesText(scene.clips), table = qvtool::clipTableText(scene.clips);
      if (!writeFile(argv[4], names.data(), names.size()) || !writeFile(argv[5], table.data(), table.size())) return 1;
    }
  } catch (const qvtool::DescriptionError& failure) {
    std::fprintf(stderr, "qvscene: %s\n", failure.what());
    return 1;
  }
  return 0;
}
