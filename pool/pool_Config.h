// The pool program's configuration (main.yaml, platform.yaml, screens.yaml,
// textures.yaml from the data directory) and its settings document (the
// file "settings" in the save directory, or settings-default.yaml on the
// first start, written out at once).
//
// Every key the program reads is checked when the documents are loaded: a
// missing one, or a number key whose value is not a number, is reported
// with one log line naming the file and the key, and the load fails, so
// nothing reads a missing key or a made-up number later (a frame update
// must never throw). The values are converted here once.
//
// Threads: loaded on the frame loop thread in onCreate; read-only after.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pool_Yaml.h"

namespace qv {
class StorageImpl;
}

namespace pool {

// The whole file; false when it does not open or cannot be read.
bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes);

// What the program reads from the documents, converted: numbers as
// scalarAsFloat reads them (a value that is not one fails the load like a
// missing key), flags true only for the exact text "True".
struct ConfigValues {
  float ball_radius_scale = 0;
  float ball_to_pocket_restitution = 0;
  bool autoplay_enabled = false;
  float autoplay_time = 0;
  float menu_volume = 0;
  float logo_x = 0;
  float logo_y = 0;
  float text_opacity = 0;
  std::string analytics_agent;
  float mouse_idle_time_hides_cursor = 0;
  bool music_mp3 = false;
  std::string lang;
};

class PoolConfig {
 public:
  static constexpr const char* kSettingsFileName = "settings";

  // Reads the four configuration files, in the order main, platform,
  // screens, textures, through the engine storage (names prefixed with
  // `dataDirectory`, which is empty or ends in '/'), and checks their keys.
  bool loadConfigs(qv::StorageImpl& storage, const std::string& dataDirectory = "");

  // Reads "settings" from the save directory. When it is absent, unreadable
  // or lacks a key (malformed text reads as an empty document), takes
  // settings-default.yaml from the data directory and writes it out.
  bool loadSettings(qv::StorageImpl& storage, const std::string& saveDirectory, const std::string& dataDirectory = "");

  // Writes the settings document whole; false when the text could not be
  // made or the file not written (the old file then stays as it was).
  bool saveSettings();

  // Sets settings/lang and saves.
  bool setLanguage(const std::string& lang);

  std::string settingsPath() const { return m_saveDirectory + "/" + kSettingsFileName; }

  YamlNode main;
  YamlNode platform;
  YamlNode screens;
  YamlNode textures;
  YamlNode settings;
  ConfigValues values;

 private:
  bool readDocument(qv::StorageImpl& storage, const std::string& path, YamlNode& out);
  bool checkConfigKeys();

  std::string m_saveDirectory = ".";
  // Reused for every settings save.
  std::vector<uint8_t> m_settingsBytes;
};

// The first key path (a/b/c) of `paths` that `root` lacks, or "" when all
// are present. Each path names nested mappings by key.
std::string firstMissingKey(const YamlNode& root, const std::vector<std::vector<const char*>>& paths);

}  // namespace pool
