/*
 * Keeps the player's results as one binary protobuf file in the platform's save directory, and
 * updates score records in memory. Each load or save builds a SaveData, which asks for the
 * directory and then does its path building and file access through its files object. A missing
 * directory travels as an empty string that stops loads and writes. Looking up a mode's entry or
 * recording a result changes only the message, so the caller must pass it to saveBestResults to
 * keep it.
 */
#include "SaveData.h"

#include <sys/stat.h>

#include <ctime>
#include <limits>

#include "ConfigFile.h"
#include "ConfigFile_internal.h"
#include "StreamDataFile.h"
#include "ozm_AtomicFile.h"
#include "ozm_Log.h"
#include "zelb.h"

namespace {

const char kPlayerScoresFile[] = "player_scores";

std::string saveDirectoryFromPlatform() {
  // The platform writes at most ZELB_SAVE_DIRECTORY_MAX bytes, its NUL
  // included; the extra byte keeps the text terminated whatever it does.
  char path[ZELB_SAVE_DIRECTORY_MAX + 1] = {};
  int result = ZELB_SYSTEM_GetSaveDirectory(path);
  if (result != ZELB_OK) {
    // Without a directory nothing may be written: an empty directory would
    // turn "<directory>/<name>" into a file at the root.
    ozm_log_internal(0, "SaveData: no save directory (%d)\n", result);
    return std::string();
  }
  return std::string(path);
}

// The local calendar day of a time, or false when the C library cannot
// place it (a time outside time_t's range on the TV's 32-bit time_t).
bool localDay(int64_t seconds, int32_t& year, int32_t& dayOfYear) {
  // Checked before the cast, which could otherwise wrap a far-off time into a valid but unrelated
  // day.
  if (seconds < int64_t(std::numeric_limits<time_t>::min()) || seconds > int64_t(std::numeric_limits<time_t>::max()))
    return false;
  time_t t = time_t(seconds);
  struct tm parts {};
  if (localtime_r(&t, &parts) == nullptr) return false;
  year = parts.tm_year;
  dayOfYear = parts.tm_yday;
  return true;
}

}  // namespace

std::string SaveDataFSStdFiles::getPath(const char* name) const {
  if (m_directory.empty()) return std::string();
  return m_directory + "/" + name;
}

std::string SaveDataFSStdFiles::read(const std::string& path) const { return readDataFile(path.c_str()); }

bool SaveDataFSStdFiles::write(const std::string& path, const std::string& data) const {
  // The path alone is not enough to test: without a directory getPath gives an empty string, and
  // saveBestResults appends ".binary" to it, so a non-empty relative path arrives here.
  if (m_directory.empty() || path.empty()) {
    ozm_log_internal(0, "Save: no save directory, '%s' not written\n", path.c_str());
    return false;
  }
  return ozm_writeFileAtomically(path, data);
}

SaveData::SaveData() : m_files(saveDirectoryFromPlatform()) {
  const std::string& directory = m_files.directory();
  struct stat info {};
  // Creates only the last folder of the path, so its parent must exist. The result is not checked;
  // a directory that could not be made shows up as a failed write.
  if (!directory.empty() && ::stat(directory.c_str(), &info) != 0) ::mkdir(directory.c_str(), 0777);
}

std::vector<uint8_t> SaveData::loadFile(const std::string& path) {
  std::string bytes = m_files.read(path);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

bool SaveData::loadConfig(const std::string& path, google::protobuf::Message& message) {
  if (path.empty()) return false;
  const std::string binary = path + ".binary";
  // Probed first because reading a file that cannot be opened raises an exception rather than
  // returning nothing.
  if (!probeReadable(binary)) return false;
  return configRestore(message, m_files.read(binary));
}

scores::Player loadBestResults() {
  SaveData save;
  scores::Player player;
  // A failed parse can leave some fields filled in, so they are dropped to give an empty record.
  if (!save.loadConfig(save.files().getPath(kPlayerScoresFile), player)) player.Clear();
  return player;
}

bool saveBestResults(const scores::Player& player) {
  SaveData save;
  if (!player.IsInitialized()) {
    ozm_log_internal(0, "Save: best results not written, missing %s\n", player.InitializationErrorString().c_str());
    return false;
  }
  return save.files().write(save.files().getPath(kPlayerScoresFile) + ".binary", configSerialize(player));
}

scores::GameModeAndGameModeScore* playerGetGameModeAndGameModeScoreOrSetDefault(scores::Player& player,
                                                                                game::GameModes mode) {
  scores::GameModeAndGameModeScore* found = nullptr;
  for (int i = 0; i < player.game_mode_size(); ++i) {
    if (player.game_mode(i).game_mode() == int32_t(mode)) found = player.mutable_game_mode(i);
  }
  if (found != nullptr) return found;
  found = player.add_game_mode();
  found->set_game_mode(int32_t(mode));
  return found;
}

void recordGameResult(scores::GameModeScore& result, int32_t score, int64_t time) {
  int32_t storedYear = 0, storedDay = 0, year = 0, day = 0;
  const bool storedKnown = localDay(result.today_best_time(), storedYear, storedDay);
  const bool nowKnown = localDay(time, year, day);
  // The year is compared too, since the day number repeats every year. If either time has no known
  // day, the game counts as being on a new day.
  const bool sameDay = storedKnown && nowKnown && storedYear == year && storedDay == day;
  // With 70 stored today, a 50 changes nothing, but the same 50 tomorrow becomes the new day's
  // best. An equal score on the same day keeps the earlier time.
  if (!sameDay || result.today_best() < score) {
    result.set_today_best(score);
    result.set_today_best_time(time);
  }
  if (result.personal_best() < score) result.set_personal_best(score);
}
