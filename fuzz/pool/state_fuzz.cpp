// Any bytes as the saved match file `state`. The first byte chooses whether
// the rest is read as it is (the container's checks) or sealed first with
// a correct checksum, so that the body's reader sees fuzzed YAML too. A
// body that is read must apply to a match without faults, and the match it
// gives must save and read back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ozm_StateFile.h"
#include "pool_Bot.h"
#include "pool_Match.h"
#include "pool_QuietMatchHost.h"
#include "pool_SavedState.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<uint8_t> file(data + 1, data + size);
  if ((data[0] & 1) != 0 && file.size() >= 4) {
    const uint32_t sum = ozm_stateFileChecksum(file.data() + 4, file.size() - 4);
    for (int i = 0; i < 4; ++i) file[size_t(i)] = uint8_t(sum >> (8 * i));
  }
  pool::SavedMatch saved;
  if (pool::readMatchStateFile(file.data(), file.size(), &saved) != pool::SavedMatchRead::Ok) return 0;
  pool::QuietMatchServices services(1'000'000);
  pool::NoMatchScreens screens;
  pool::Match match(services, screens);
  pool::Bot bot(match);
  pool::applySavedMatch(match, saved, {0, 1});
  // The resumed match is one the opponent can look at.
  bot.getBestTarget();
  const std::vector<uint8_t> again = pool::buildMatchStateFile(match, saved.game_type);
  pool::SavedMatch reread;
  if (again.empty() || pool::readMatchStateFile(again.data(), again.size(), &reread) != pool::SavedMatchRead::Ok) {
    std::fprintf(stderr, "a resumed match does not save and read back\n");
    std::abort();
  }
  return 0;
}
