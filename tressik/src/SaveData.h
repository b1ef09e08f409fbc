// The soccer game's save directory and the player's best results in it.
// Every user makes a fresh SaveData for one load or store and drops it;
// nothing stays open in between. Saves replace whole files atomically.
#pragma once

#include <google/protobuf/message.h>

#include <cstdint>
#include <string>
#include <vector>

#include "GameModes.h"
#include "scores.pb.h"

// Paths in the save directory and whole-file reads and writes.
class SaveDataFSStdFiles {
 public:
  // The directory exactly as the platform gave it; empty when the platform
  // gave none, and then no path is formed and nothing is written.
  explicit SaveDataFSStdFiles(std::string directory) : m_directory(std::move(directory)) {}

  const std::string& directory() const { return m_directory; }
  // "<directory>/<name>", or empty without a directory.
  std::string getPath(const char* name) const;
  // The whole file; a file the engine's loader cannot open raises its
  // input/output exception, so callers probe first.
  std::string read(const std::string& path) const;
  // Replaces the file with the bytes (see ozm_writeFileAtomically). False, with
  // the old file intact, when that failed.
  bool write(const std::string& path, const std::string& data) const;

 private:
  std::string m_directory;
};

class SaveData {
 public:
  // Asks the platform for the save directory and creates it (mode 0777)
  // when it does not exist.
  SaveData();

  SaveDataFSStdFiles& files() { return m_files; }
  std::vector<uint8_t> loadFile(const std::string& path);
  // Loads "<path>.binary" into the message. False, with the message
  // unchanged, when the file is missing; false when it does not parse.
  bool loadConfig(const std::string& path, google::protobuf::Message& message);

 private:
  SaveDataFSStdFiles m_files;
};

// The stored best results; an empty record when the file is missing or
// does not parse.
scores::Player loadBestResults();
// Replaces the stored best results. False, with the old file intact, when
// the record could not be written.
bool saveBestResults(const scores::Player& player);
// The player's entry for the mode (the last one when several match),
// appended with no score when there is none. Owned by the player.
scores::GameModeAndGameModeScore* playerGetGameModeAndGameModeScoreOrSetDefault(scores::Player& player,
                                                                                game::GameModes mode);
// A game of the mode ended with `score` at `time` (seconds since the
// epoch): a new local calendar day, or a higher score, replaces today's best
// and its time; the personal best only grows.
void recordGameResult(scores::GameModeScore& result, int32_t score, int64_t time);
