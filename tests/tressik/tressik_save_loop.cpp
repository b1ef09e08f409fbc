// Saves the best results and the settings into a save directory, either
// once with fixed content (for reading the file back with other tools) or
// over and over with changing sizes until it is killed. Every saved record
// is self-consistent, so a reader can tell a whole file from a torn one.
//
//   tressik_save_loop DIR once
//   tressik_save_loop DIR loop     prints "ready" after the first saves
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ConfigFile.h"
#include "SaveData.h"
#include "settings.pb.h"

namespace {

// Record i of the loop: n entries, all naming n, all scored i.
scores::Player loopPlayer(int32_t i) {
  const int32_t n = 1 + (i % 5) * 60;
  scores::Player player;
  for (int32_t k = 0; k < n; ++k) {
    auto* entry = player.add_game_mode();
    entry->set_game_mode(n);
    entry->mutable_score()->set_today_best(i);
    entry->mutable_score()->set_today_best_time(int64_t(i) * 1000);
    entry->mutable_score()->set_personal_best(i);
  }
  return player;
}

// Settings i: a language of (i % 7) * 300 + 1 copies of one letter.
settings::Settings loopSettings(int32_t i) {
  settings::Settings s;
  s.set_first_run(false);
  s.set_language(std::string(size_t((i % 7) * 300 + 1), char('a' + i % 26)));
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s DIR once|loop\n", argv[0]);
    return 2;
  }
  setenv("KWTV_SAVE_DIR", argv[1], 1);
  const std::string settingsPath = std::string(argv[1]) + "/local_settings";
  if (std::strcmp(argv[2], "once") == 0) {
    scores::Player player;
    auto* entry = playerGetGameModeAndGameModeScoreOrSetDefault(player, game::Timetrial);
    entry->mutable_score()->set_today_best(40);
    entry->mutable_score()->set_today_best_time(1700000000);
    entry->mutable_score()->set_personal_best(90);
    playerGetGameModeAndGameModeScoreOrSetDefault(player, game::Arcade);
    settings::Settings s;
    s.set_first_run(false);
    s.set_language("rus");
    return saveBestResults(player) && storeConfig(settingsPath.c_str(), s) ? 0 : 1;
  }
  for (int32_t i = 0;; ++i) {
    if (!saveBestResults(loopPlayer(i)) || !storeConfig(settingsPath.c_str(), loopSettings(i))) return 1;
    if (i == 0) {
      std::printf("ready\n");
      std::fflush(stdout);
    }
  }
}
