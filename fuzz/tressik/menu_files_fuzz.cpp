// The main menu's clip-set files: the event map, the node names and the
// clip nodes read any bytes line by line without failing, and every line
// of the node names and clip nodes counts.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "StreamDataFile.h"
#include "menu_MainMenuScreen.h"

namespace {

const std::string& filePath() {
  static std::string path = [] {
    std::string folder = "/tmp/tressik_menu_files_fuzz_XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) std::abort();
    return folder + "/file";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream file(filePath(), std::ios::binary | std::ios::trunc);
    file << bytes;
  }
  size_t lines = 0;
  {
    StreamDataFile file(filePath().c_str());
    for (LinesIterator line(*file.stream), end; line != end; ++line) ++lines;
  }
  const auto events = menu::MainMenuScreen::loadEventMap(filePath().c_str());
  if (events.size() > lines) std::abort();
  for (const auto& [name, clips] : events)
    if (name.empty()) std::abort();
  if (menu::MainMenuScreen::readIndexToNameMap(filePath().c_str()).size() != lines) std::abort();
  if (menu::MainMenuScreen::readClipNodes(filePath().c_str()).size() != lines) std::abort();
  return 0;
}
