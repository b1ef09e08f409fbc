/*
 * Loads the YAML documents, checks them and copies the checked values into plain fields.
 * firstMissingKey walks the key tables over a document before number, flag or a direct lookup
 * indexes it, because those do not test for presence themselves. loadConfigs reads its four
 * documents first and checks afterwards, since the screens are checked together with the textures.
 * loadSettings prefers the saved file, falls back to the defaults and remembers the save
 * directory, so it has to run before saveSettings or setLanguage for their writes to land there.
 */
#include "pool_Config.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ozm_AtomicFile.h"
#include "ozm_Error.h"
#include "ozm_Log.h"
#include "pool_Screen.h"
#include "qv_Storage.h"

namespace pool {

// On a failed open the old contents of bytes stay; on a read error bytes holds the part read so
// far, so use it only after true.
bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  bytes.clear();
  uint8_t chunk[4096];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  // fread returns 0 both at the end of the file and on an error; ferror tells them apart and has
  // to be asked before the file is closed.
  bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok;
}

// Stops at the first step that fails and returns the path only that far: for sounds/menu/volume in
// a document without menu the result is "sounds/menu". Paths are tried in table order, so one call
// reports one key.
std::string firstMissingKey(const YamlNode& root, const std::vector<std::vector<const char*>>& paths) {
  for (const auto& path : paths) {
    const YamlNode* node = &root;
    std::string shown;
    for (const char* key : path) {
      shown += shown.empty() ? key : std::string("/") + key;
      // The type is tested first, so a scalar or a list in the middle of a path counts as a
      // missing key and is never asked for a child.
      if ((node->type != YamlNode::Mapping && node->type != YamlNode::OrderedMapping) || !node->has_key(key))
        return shown;
      node = &(*node)[key];
    }
  }
  return "";
}

namespace {

// Any other text, "true" and "yes" included, reads as false without a log line, unlike a bad
// number.
bool flag(const YamlNode& node) { return node.value == "True"; }

// The value of a key that must be a number; a value that is not (a word, a
// list, a number beyond a float) is reported like a missing key, and the
// load fails.
bool number(const char* file, const YamlNode& root, const std::vector<const char*>& path, float& out) {
  // Indexes with no presence check, so firstMissingKey must already have passed this path.
  const YamlNode* node = &root;
  std::string shown;
  for (const char* key : path) {
    shown += shown.empty() ? key : std::string("/") + key;
    node = &(*node)[key];
  }
  if (node->type == YamlNode::Scalar && scalarAsFloat(node->value, out)) return true;
  ozm_log_internal(0, "config: %s: key '%s' is not a number: '%s'\n", file, shown.c_str(), node->value.c_str());
  return false;
}

// Takes the result of a key check, where an empty string means nothing is missing, and turns it
// into the bool the load returns.
bool reportMissing(const char* file, const std::string& key) {
  if (key.empty()) return true;
  ozm_log_internal(0, "config: %s: missing key '%s'\n", file, key.c_str());
  return false;
}

// Keys of main.yaml that checkConfigKeys goes on to index. A newly read key needs its path here
// too, or a file without it gets past the check.
const std::vector<std::vector<const char*>>& mainKeys() {
  static const std::vector<std::vector<const char*>> keys = {
      {"game", "ball_radius_scale"},
      {"physics", "ball_to_pocket_restitution"},
      {"ui", "player_idle_shows_autoplay", "enabled"},
      {"ui", "player_idle_shows_autoplay", "time"},
      {"sounds", "menu", "volume"},
      {"ui", "main", "kw_logo", "location", "x"},
      {"ui", "main", "kw_logo", "location", "y"},
      {"ui", "ingame", "text_opacity"},
  };
  return keys;
}

const std::vector<std::vector<const char*>>& platformKeys() {
  static const std::vector<std::vector<const char*>> keys = {
      {"analytics", "agent"},
      {"ui", "mouse_idle_time_hides_cursor"},
      {"sound", "music", "mp3"},
  };
  return keys;
}

// Only the presence of each screen's controls is tested here; the names inside them are covered by
// requiredControls.
const std::vector<std::vector<const char*>>& screenKeys() {
  static const std::vector<std::vector<const char*>> keys = {
      {"rules", "controls"}, {"help", "controls"},    {"about", "controls"},
      {"leave", "controls"}, {"options", "controls"},
  };
  return keys;
}

// The controls the program finds by name in each screen: the leave
// question's answers, the options, the buttons of help, rules and about.
const std::vector<std::pair<std::string, std::vector<std::vector<std::string>>>>& requiredControls() {
  static const std::vector<std::pair<std::string, std::vector<std::vector<std::string>>>> controls = {
      {"leave", {{"yes"}, {"not"}}},
      {"options",
       {{"rack_count", "dec"},
        {"rack_count", "inc"},
        {"rack_count", "value"},
        {"hints", "value"},
        {"first_to_break", "value"},
        {"first_to_break", "left"},
        {"first_to_break", "right"},
        {"back"},
        {"play"}}},
      {"help", {{"back"}, {"about"}, {"rules"}}},
      {"rules", {{"back"}, {"c"}}},
      {"about", {{"back"}}},
  };
  return controls;
}

const std::vector<std::vector<const char*>>& settingsKeys() {
  static const std::vector<std::vector<const char*>> keys = {{"settings", "lang"}};
  return keys;
}

}  // namespace

// An ozm::Exception from opening or parsing ends here as a log line and false, and out keeps its
// former value because the assignment is not reached.
bool PoolConfig::readDocument(qv::StorageImpl& storage, const std::string& path, YamlNode& out) {
  try {
    boost::intrusive_ptr<qv::IDataProvider> source = storage.openDataSource(path.c_str());
    out = loadYamlDocument(*source, path.c_str());
    return true;
  } catch (const ozm::Exception&) {
    ozm_log_internal(0, "config: cannot read '%s'\n", path.c_str());
    return false;
  }
}

bool PoolConfig::loadConfigs(qv::StorageImpl& storage, const std::string& dataDirectory) {
  if (!readDocument(storage, dataDirectory + "main.yaml", main)) return false;
  if (!readDocument(storage, dataDirectory + "platform.yaml", platform)) return false;
  if (!readDocument(storage, dataDirectory + "screens.yaml", screens)) return false;
  if (!readDocument(storage, dataDirectory + "textures.yaml", textures)) return false;
  return checkConfigKeys();
}

// Presence comes first, then the numbers, then the flags and texts; the later steps index paths
// that the earlier ones have proved.
bool PoolConfig::checkConfigKeys() {
  if (!reportMissing("main.yaml", firstMissingKey(main, mainKeys()))) return false;
  if (!reportMissing("platform.yaml", firstMissingKey(platform, platformKeys()))) return false;
  if (!reportMissing("screens.yaml", firstMissingKey(screens, screenKeys()))) return false;
  if (!reportMissing("screens.yaml", checkScreenConfig(screens, textures, requiredControls()))) return false;
  // The slash belongs to the texture's name and is no nesting: the six keys run from
  // "ui/yes-normal" to "ui/no-selected", each looked up directly in the root.
  for (const char* look : {"normal", "highlighted", "selected"})
    for (const char* answer : {"ui/yes-", "ui/no-"})
      if (!textures.has_key(std::string(answer) + look))
        return reportMissing("textures.yaml", std::string(answer) + look);
  // The && chain stops at the first bad number, so one line is logged and the values after it are
  // not converted.
  const bool numbers =
      number("main.yaml", main, {"game", "ball_radius_scale"}, values.ball_radius_scale) &&
      number("main.yaml", main, {"physics", "ball_to_pocket_restitution"}, values.ball_to_pocket_restitution) &&
      number("main.yaml", main, {"ui", "player_idle_shows_autoplay", "time"}, values.autoplay_time) &&
      number("main.yaml", main, {"sounds", "menu", "volume"}, values.menu_volume) &&
      number("main.yaml", main, {"ui", "main", "kw_logo", "location", "x"}, values.logo_x) &&
      number("main.yaml", main, {"ui", "main", "kw_logo", "location", "y"}, values.logo_y) &&
      number("main.yaml", main, {"ui", "ingame", "text_opacity"}, values.text_opacity) &&
      number("platform.yaml", platform, {"ui", "mouse_idle_time_hides_cursor"}, values.mouse_idle_time_hides_cursor);
  if (!numbers) return false;
  values.autoplay_enabled = flag(main["ui"]["player_idle_shows_autoplay"]["enabled"]);
  values.analytics_agent = platform["analytics"]["agent"].value;
  values.music_mp3 = flag(platform["sound"]["music"]["mp3"]);
  return true;
}

bool PoolConfig::loadSettings(qv::StorageImpl& storage, const std::string& saveDirectory,
                              const std::string& dataDirectory) {
  // Set before anything else, as settingsPath builds on it for the read below and for later saves.
  m_saveDirectory = saveDirectory;
  std::vector<uint8_t> bytes;
  if (readWholeFile(settingsPath(), bytes)) {
    // A document that came out empty fails the next check with the key "settings" and so leads to
    // the defaults.
    YamlNode read = loadYamlText(bytes.data(), bytes.size(), kSettingsFileName);
    std::string missing = firstMissingKey(read, settingsKeys());
    // The read document replaces settings only once its keys are proved, so a saved file lacking
    // one never reaches the member.
    if (missing.empty()) {
      settings = std::move(read);
      values.lang = settings["settings"]["lang"].value;
      return true;
    }
    ozm_log_internal(0, "config: %s: missing key '%s': taking the defaults\n", kSettingsFileName, missing.c_str());
  }
  // Here a failure is final: with neither a usable saved file nor usable defaults there is no
  // language to take.
  if (!readDocument(storage, dataDirectory + "settings-default.yaml", settings)) return false;
  if (!reportMissing("settings-default.yaml", firstMissingKey(settings, settingsKeys()))) return false;
  values.lang = settings["settings"]["lang"].value;
  // A failed write is logged and the program goes on with the defaults.
  saveSettings();
  return true;
}

bool PoolConfig::saveSettings() {
  // Clearing keeps the vector's capacity, so a later save of similar size needs no new allocation.
  m_settingsBytes.clear();
  if (!saveYamlDocument(m_settingsBytes, settings)) {
    ozm_log_internal(0, "config: the settings text could not be made\n");
    return false;
  }
  return ozm_writeFileAtomically(settingsPath(), m_settingsBytes.data(), m_settingsBytes.size());
}

// The section is copied, changed and put back, which keeps its other keys; without a section a new
// one is started. The new language applies in memory even when the save fails, so false speaks
// only of the file.
bool PoolConfig::setLanguage(const std::string& lang) {
  YamlNode section = settings.has_key("settings") ? settings["settings"] : YamlNode();
  section.set("lang", YamlNode::makeScalar(lang));
  settings.set("settings", section);
  values.lang = lang;
  return saveSettings();
}

}  // namespace pool
