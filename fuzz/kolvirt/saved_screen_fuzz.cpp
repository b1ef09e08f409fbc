// A whole `state` file as the soccer program reads it at start: container,
// then the screen's record and a game's mode record. Whatever the bytes, the
// answer must name a screen it can restore or none, and what it takes must
// lie within the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kolvirt_MainFrame.h"
#include "ozm_StateFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  const SavedScreen saved = readSavedScreen(bytes);
  switch (saved.outcome) {
    case SavedScreen::MainMenu:
      if (saved.id != 3 && saved.id != 4) std::abort();
      break;
    case SavedScreen::Game:
      if (saved.id != 2 || saved.gameMode < 0 || saved.gameMode > 2) std::abort();
      if (saved.modeRecordsAt > saved.body.size() || saved.modeRecordsAt < 2 * 8) std::abort();
      break;
    case SavedScreen::ChecksumMismatch:
      if (saved.computedChecksum == saved.storedChecksum) std::abort();
      break;
    default: break;
  }
  // A body is taken only from a whole, intact file, and it is the file's.
  if (!saved.body.empty()) {
    if (size < kOzmStateFileHeaderSize + saved.body.size()) std::abort();
    for (size_t i = 0; i < saved.body.size(); ++i)
      if (saved.body[i] != data[kOzmStateFileHeaderSize + i]) std::abort();
  }
  return 0;
}
