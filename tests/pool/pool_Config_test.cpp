// Configuration and settings files: the generated data files load, every
// key the program reads is checked at load, the settings file is written on
// the first start and read back on the next, and saves are atomic.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "FileContents.h"
#include "ScratchFolder.h"
#include "pool_Config.h"
#include "qv_Storage.h"

namespace fs = std::filesystem;

namespace pool {
namespace {

using test_support::readFile;
using test_support::writeFile;

// gtest builds a new fixture object for each test, and the tests change only the copies under its
// scratch folder, so an edit in one test can't reach POOL_DATA_DIR or another test.
class ConfigFiles : public testing::Test {
 protected:
  // The folders come first because copy_file doesn't create parent directories. save stays empty,
  // so a test that calls loadSettings without writing a settings file there begins as a first
  // start.
  void SetUp() override {
    fs::create_directories(data);
    fs::create_directories(save);
    for (const char* name : {"main.yaml", "platform.yaml", "screens.yaml", "textures.yaml", "settings-default.yaml"})
      fs::copy_file(fs::path(POOL_DATA_DIR) / name, data / name);
  }

  // The loader takes a prefix to put before a file name, not a folder, hence the closing slash.
  // MissingFileFailsTheLoad relies on this prefix appearing unchanged in the logged path.
  std::string dataPrefix() const { return data.string() + "/"; }

  bool loadConfigs(PoolConfig& config) {
    boost::intrusive_ptr<qv::StorageImpl> storage = qv::StorageImpl::instance();
    return config.loadConfigs(*storage, dataPrefix());
  }
  // The save folder goes in without a closing slash, unlike the data prefix, and the file ends up
  // at save / "settings".
  bool loadSettings(PoolConfig& config) {
    boost::intrusive_ptr<qv::StorageImpl> storage = qv::StorageImpl::instance();
    return config.loadSettings(*storage, save.string(), dataPrefix());
  }

  // Rewrites a data file with the tree changed by `edit`.
  template <class Edit>
  void editDocument(const char* name, Edit edit) {
    std::string text = readFile(data / name);
    // The edit works on the parsed tree, not on the text, so a test can drop or replace one key by
    // its path and leave the others as they were, whatever the file's layout.
    YamlNode tree = loadYamlText(text.data(), text.size(), name);
    edit(tree);
    std::vector<uint8_t> bytes;
    // ASSERT_EQ needs a function returning void and leaves only this helper. After a failed save
    // the data file keeps its old text, and the calling test goes on with the failure recorded.
    ASSERT_EQ(saveYamlDocument(bytes, tree), 1);
    writeFile(data / name, std::string(bytes.begin(), bytes.end()));
  }

  // Members are initialised in the order they are declared, so root has to stay above data and
  // save, which are built from its path.
  const test_scratch::Folder root{"pool_config"};
  const fs::path data = root.path() / "data";
  const fs::path save = root.path() / "save";
};

TEST_F(ConfigFiles, GeneratedDataLoadsWithEveryKey) {
  PoolConfig config;
  ASSERT_TRUE(loadConfigs(config));
  // The expected numbers repeat what the generated data files hold, so a changed default there has
  // to be changed here too. The float comparison allows for the rounding of decimals such as 1.08.
  EXPECT_FLOAT_EQ(config.values.ball_radius_scale, 1.08f);
  EXPECT_FLOAT_EQ(config.values.ball_to_pocket_restitution, 0.5f);
  EXPECT_FALSE(config.values.autoplay_enabled);
  EXPECT_FLOAT_EQ(config.values.autoplay_time, 60.0f);
  EXPECT_FLOAT_EQ(config.values.menu_volume, 0.6f);
  EXPECT_FLOAT_EQ(config.values.logo_x, 200.0f);
  EXPECT_FLOAT_EQ(config.values.logo_y, 110.0f);
  EXPECT_FLOAT_EQ(config.values.text_opacity, 0.85f);
  EXPECT_EQ(config.values.analytics_agent, "durnsey-desktop");
  EXPECT_FLOAT_EQ(config.values.mouse_idle_time_hides_cursor, 5.0f);
  EXPECT_FALSE(config.values.music_mp3);
  for (const char* screen : {"rules", "help", "about", "leave", "options"})
    EXPECT_TRUE(config.screens[screen].has_key("controls")) << screen;
}

// The keys in path run from the outermost to the one that is erased. A path of one key removes a
// whole top-level section.
struct MissingKeyCase {
  const char* file;
  std::vector<const char*> path;
};

// gtest prints a parameter through this operator, so a failing row shows up as, for example,
// main.yaml/game/ball_radius_scale.
std::ostream& operator<<(std::ostream& out, const MissingKeyCase& c) {
  out << c.file;
  for (const char* key : c.path) out << "/" << key;
  return out;
}

class MissingConfigKey : public ConfigFiles, public testing::WithParamInterface<MissingKeyCase> {};

TEST_P(MissingConfigKey, FailsTheLoadWithOneLineNamingFileAndKey) {
  const MissingKeyCase& c = GetParam();
  editDocument(c.file, [&](YamlNode& tree) {
    YamlNode* node = &tree;
    // The walk stops at the parent of the last key: for ui, ingame, text_opacity it takes two
    // steps and ends at ui/ingame. With a single key it takes none, and the erase acts on the
    // root.
    for (size_t i = 0; i + 1 < c.path.size(); ++i) node = &(*node)[c.path[i]];
    // Exactly one erased entry proves that the key was there. Without this check a misspelt row
    // could go unnoticed as the cause of a failure further down.
    ASSERT_EQ(node->map.erase(c.path.back()), 1u);
  });
  std::string shown;
  // The slash is added only once shown has text, which gives ui/ingame/text_opacity with none at
  // the front.
  for (const char* key : c.path) shown += (shown.empty() ? "" : "/") + std::string(key);
  PoolConfig config;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(loadConfigs(config));
  std::string log = testing::internal::GetCapturedStderr();
  // The whole log is compared, so a second message would fail the test as well. When the section
  // game is gone, the line names 'game' itself and none of the keys below it.
  EXPECT_EQ(log, std::string("config: ") + c.file + ": missing key '" + shown + "'\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, MissingConfigKey,
    testing::Values(MissingKeyCase{"main.yaml", {"game", "ball_radius_scale"}}, MissingKeyCase{"main.yaml", {"game"}},
                    MissingKeyCase{"main.yaml", {"physics", "ball_to_pocket_restitution"}},
                    MissingKeyCase{"main.yaml", {"ui", "player_idle_shows_autoplay", "enabled"}},
                    MissingKeyCase{"main.yaml", {"ui", "player_idle_shows_autoplay", "time"}},
                    MissingKeyCase{"main.yaml", {"sounds", "menu", "volume"}},
                    MissingKeyCase{"main.yaml", {"ui", "main", "kw_logo", "location", "x"}},
                    MissingKeyCase{"main.yaml", {"ui", "main", "kw_logo", "location", "y"}},
                    MissingKeyCase{"main.yaml", {"ui", "ingame", "text_opacity"}},
                    MissingKeyCase{"platform.yaml", {"analytics", "agent"}},
                    MissingKeyCase{"platform.yaml", {"ui", "mouse_idle_time_hides_cursor"}},
                    MissingKeyCase{"platform.yaml", {"sound", "music", "mp3"}},
                    MissingKeyCase{"screens.yaml", {"rules"}}, MissingKeyCase{"screens.yaml", {"help", "controls"}},
                    MissingKeyCase{"screens.yaml", {"about"}}, MissingKeyCase{"screens.yaml", {"leave", "controls"}},
                    MissingKeyCase{"screens.yaml", {"options"}}));

// A control the program finds by name, a control's required key, or a
// picture the texture list lacks: one line naming the key, and the load
// fails (the program then stops with a non-zero status).
struct ScreenProblem {
  // The file that is edited and the file named in the message can differ, which is why the whole
  // expected line is stored in the row and not built from the path.
  const char* file;
  std::vector<const char*> erase;
  const char* line;
};

class ScreenConfigProblem : public ConfigFiles, public testing::WithParamInterface<ScreenProblem> {};

TEST_P(ScreenConfigProblem, FailsTheLoadWithOneLineNamingTheKey) {
  const ScreenProblem& c = GetParam();
  editDocument(c.file, [&](YamlNode& tree) {
    YamlNode* node = &tree;
    for (size_t i = 0; i + 1 < c.erase.size(); ++i) node = &(*node)[c.erase[i]];
    ASSERT_EQ(node->map.erase(c.erase.back()), 1u);
  });
  PoolConfig config;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(loadConfigs(config));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
}

// In the textures.yaml rows the slash belongs to the key, so ui/about-text is one path entry and
// not two levels. Two of these pictures are reported against screens.yaml with a 'textures.yaml: '
// mark inside the key, while ui/no-selected is reported against textures.yaml itself.
INSTANTIATE_TEST_SUITE_P(
    Table, ScreenConfigProblem,
    testing::Values(
        ScreenProblem{"screens.yaml",
                      {"options", "controls", "play"},
                      "config: screens.yaml: missing key 'options/controls/play'\n"},
        ScreenProblem{
            "screens.yaml", {"rules", "controls", "c"}, "config: screens.yaml: missing key 'rules/controls/c'\n"},
        ScreenProblem{"screens.yaml",
                      {"help", "controls", "back", "position"},
                      "config: screens.yaml: missing key 'help/controls/back/position'\n"},
        ScreenProblem{"screens.yaml",
                      {"about", "controls", "text", "texture"},
                      "config: screens.yaml: missing key 'about/controls/text/texture'\n"},
        ScreenProblem{
            "textures.yaml", {"ui/about-text"}, "config: screens.yaml: missing key 'textures.yaml: ui/about-text'\n"},
        ScreenProblem{
            "textures.yaml", {"ui/go-normal"}, "config: screens.yaml: missing key 'textures.yaml: ui/go-normal'\n"},
        ScreenProblem{"textures.yaml", {"ui/no-selected"}, "config: textures.yaml: missing key 'ui/no-selected'\n"}));

TEST_F(ConfigFiles, KeyWhoseParentIsAScalarCountsAsMissing) {
  // The section still exists here but holds plain text, so the message names the first key looked
  // up inside it. With the section erased, as in the table above, it names only 'game'.
  editDocument("main.yaml", [](YamlNode& tree) { tree.set("game", YamlNode::makeScalar(std::string("flat"))); });
  PoolConfig config;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(loadConfigs(config));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "config: main.yaml: missing key 'game/ball_radius_scale'\n");
}

TEST_F(ConfigFiles, MissingFileFailsTheLoad) {
  fs::remove(data / "textures.yaml");
  PoolConfig config;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(loadConfigs(config));
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("config: cannot read '" + dataPrefix() + "textures.yaml'"), std::string::npos) << log;
}

TEST_F(ConfigFiles, FlagsAreTrueOnlyForTheExactWord) {
  // A word other than True is no error: the load still succeeds and the flag is false. The last
  // row shows that a trailing space isn't trimmed before the comparison.
  struct Case {
    const char* enabled;
    bool expected;
  } cases[] = {{"True", true}, {"true", false}, {"TRUE", false}, {"yes", false}, {"1", false}, {"True ", false}};
  for (const Case& c : cases) {
    // Each pass edits the file the pass before it left behind. That is harmless, because set
    // replaces the same key every time.
    editDocument("main.yaml", [&](YamlNode& tree) {
      tree["ui"]["player_idle_shows_autoplay"].set("enabled", YamlNode::makeScalar(std::string(c.enabled)));
    });
    PoolConfig config;
    ASSERT_TRUE(loadConfigs(config));
    EXPECT_EQ(config.values.autoplay_enabled, c.expected) << "'" << c.enabled << "'";
  }
}

// A value that must be a number and is not fails the load with one line
// naming the file and the key, as a missing key does; numbers in every C
// spelling are taken.
struct NumberCase {
  // For rows with number false, expected is only a filler 0 and is not compared.
  const char* file;
  std::vector<const char*> path;
  const char* value;
  bool number;
  float expected;
};

// The value is printed too, because many rows share one path and differ only in the text they put
// there.
void PrintTo(const NumberCase& c, std::ostream* out) {
  *out << c.file;
  for (const char* key : c.path) *out << "/" << key;
  *out << " = '" << c.value << "'";
}

class NumberKey : public ConfigFiles, public testing::WithParamInterface<NumberCase> {};

TEST_P(NumberKey, IsANumberOrFailsTheLoadNamingFileAndKey) {
  const NumberCase& c = GetParam();
  editDocument(c.file, [&](YamlNode& tree) {
    YamlNode* node = &tree;
    for (size_t i = 0; i + 1 < c.path.size(); ++i) node = &(*node)[c.path[i]];
    node->set(c.path.back(), YamlNode::makeScalar(std::string(c.value)));
  });
  std::string shown;
  for (const char* key : c.path) shown += (shown.empty() ? "" : "/") + std::string(key);
  PoolConfig config;
  testing::internal::CaptureStderr();
  const bool loaded = loadConfigs(config);
  // The capture ends before the branch, so both outcomes can check the log: empty for a number,
  // one exact line otherwise.
  const std::string log = testing::internal::GetCapturedStderr();
  if (c.number) {
    EXPECT_TRUE(loaded) << log;
    EXPECT_EQ(log, "");
    // Only this key has rows that hold a valid number, so it is the only one whose loaded value is
    // compared.
    if (shown == "game/ball_radius_scale") {
      EXPECT_FLOAT_EQ(config.values.ball_radius_scale, c.expected);
    }
  } else {
    EXPECT_FALSE(loaded);
    EXPECT_EQ(log, std::string("config: ") + c.file + ": key '" + shown + "' is not a number: '" + c.value + "'\n");
  }
}

// 1e300 and -1e39 fit a double but lie beyond a float's limit of about 3.4e38, so they count as
// not a number. So do nan and inf, although C's parsing functions accept them, and text left over
// after the digits, as in "1.5 balls". The hexadecimal 0x10 is taken as 16.
INSTANTIATE_TEST_SUITE_P(
    Table, NumberKey,
    testing::Values(NumberCase{"main.yaml", {"game", "ball_radius_scale"}, "banana", false, 0},
                    NumberCase{"main.yaml", {"game", "ball_radius_scale"}, "", false, 0},
                    NumberCase{"main.yaml", {"game", "ball_radius_scale"}, "1e300", false, 0},
                    NumberCase{"main.yaml", {"game", "ball_radius_scale"}, "-1e39", false, 0},
                    NumberCase{"main.yaml", {"game", "ball_radius_scale"}, "nan", false, 0},
                    NumberCase{"main.yaml", {"game", "ball_radius_scale"}, "inf", false, 0},
                    NumberCase{"main.yaml", {"game", "ball_radius_scale"}, "1.5 balls", false, 0},
                    NumberCase{"main.yaml", {"game", "ball_radius_scale"}, "1.25", true, 1.25f},
                    NumberCase{"main.yaml", {"game", "ball_radius_scale"}, "-2e-3", true, -0.002f},
                    NumberCase{"main.yaml", {"game", "ball_radius_scale"}, "0x10", true, 16.0f},
                    NumberCase{"main.yaml", {"physics", "ball_to_pocket_restitution"}, "half", false, 0},
                    NumberCase{"main.yaml", {"ui", "player_idle_shows_autoplay", "time"}, "soon", false, 0},
                    NumberCase{"main.yaml", {"sounds", "menu", "volume"}, "loud", false, 0},
                    NumberCase{"main.yaml", {"ui", "main", "kw_logo", "location", "x"}, "left", false, 0},
                    NumberCase{"main.yaml", {"ui", "main", "kw_logo", "location", "y"}, "top", false, 0},
                    NumberCase{"main.yaml", {"ui", "ingame", "text_opacity"}, "clear", false, 0},
                    NumberCase{"platform.yaml", {"ui", "mouse_idle_time_hides_cursor"}, "never", false, 0}));

TEST_F(ConfigFiles, NumberKeyHoldingAListIsNotANumber) {
  editDocument("main.yaml", [](YamlNode& tree) {
    YamlNode list;
    list.type = YamlNode::Sequence;
    // The only element would be a valid number by itself, so the test shows that a list isn't
    // unwrapped. The list node has no scalar text, and the message therefore quotes an empty
    // value.
    list.list.push_back(YamlNode::makeScalar(std::string("1")));
    tree["game"].set("ball_radius_scale", list);
  });
  PoolConfig config;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(loadConfigs(config));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "config: main.yaml: key 'game/ball_radius_scale' is not a number: ''\n");
}

TEST_F(ConfigFiles, FirstStartWritesTheDefaultsAndTheNextReadsThemBack) {
  // A settings file already present would be read instead of the defaults, and the test would no
  // longer cover a first start.
  ASSERT_TRUE(fs::is_empty(save));
  PoolConfig first;
  ASSERT_TRUE(loadSettings(first));
  fs::path written = save / "settings";
  ASSERT_TRUE(fs::exists(written));
  std::string text = readFile(written);
  // rfind with position 0 can match only at the very start, so this is a prefix test.
  EXPECT_EQ(text.rfind("---", 0), 0u) << text;
  // This has to stop the test on a shorter text, because size() - 4 would wrap round and substr
  // would throw.
  ASSERT_GE(text.size(), 4u);
  EXPECT_EQ(text.substr(text.size() - 4), "...\n") << text;
  std::string defaults = readFile(data / "settings-default.yaml");
  YamlNode defaultTree = loadYamlText(defaults.data(), defaults.size());
  EXPECT_EQ(first.values.lang, defaultTree["settings"]["lang"].value);
  EXPECT_TRUE(first.settings == defaultTree);
  // Only the settings file: the temporary one is gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(save), fs::directory_iterator()), 1);

  fs::remove(data / "settings-default.yaml");  // the second start must not need it
  PoolConfig second;
  ASSERT_TRUE(loadSettings(second));
  EXPECT_TRUE(second.settings == first.settings);
  // The second start must leave the file byte for byte as the first one wrote it.
  EXPECT_EQ(readFile(written), text);
}

TEST_F(ConfigFiles, SavedLanguageIsReadAndSwitchingSavesIt) {
  // The text has no "---" or "..." line, so a settings file written by hand is accepted without
  // the markers the program writes.
  writeFile(save / "settings", "settings:\n  lang: ru\n");
  PoolConfig config;
  ASSERT_TRUE(loadSettings(config));
  EXPECT_EQ(config.values.lang, "ru");
  ASSERT_TRUE(config.setLanguage("en"));
  // A new object has nothing in memory to fall back on, so finding "en" here proves that
  // setLanguage reached the file and not just config.
  PoolConfig again;
  ASSERT_TRUE(loadSettings(again));
  EXPECT_EQ(again.values.lang, "en");
}

TEST_F(ConfigFiles, UnusableSettingsFileFallsBackToTheDefaultsAndIsRewritten) {
  // In order: broken YAML, a section without lang, an empty file, a list where a map is needed,
  // and a scalar where the section should be.
  const char* cases[] = {"settings:\n  lang: [ru\n", "settings:\n  other: 1\n", "", "- just\n- a list\n",
                         "settings: ru\n"};
  for (const char* text : cases) {
    writeFile(save / "settings", text);
    PoolConfig config;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(loadSettings(config)) << text;
    std::string log = testing::internal::GetCapturedStderr();
    // The closing quote is left out on purpose, so the search matches both 'settings' and
    // 'settings/lang', whichever level is missing.
    EXPECT_NE(log.find("missing key 'settings"), std::string::npos) << log;
    EXPECT_EQ(config.values.lang, "en") << text;
    std::string rewritten = readFile(save / "settings");
    YamlNode tree = loadYamlText(rewritten.data(), rewritten.size());
    EXPECT_EQ(tree["settings"]["lang"].value, "en") << rewritten;
  }
}

TEST_F(ConfigFiles, ParseErrorIsLoggedWithLineAndColumn) {
  // The third line is indented by one space, between the zero of settings and the two of lang, so
  // it fits no open level. Its first letter stands at column 2, counted from 1, which is the place
  // the log has to name.
  writeFile(save / "settings", "settings:\n  lang: en\n bad: [\n");
  PoolConfig config;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(loadSettings(config));
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("yaml: settings: parse error at line 3, column 2"), std::string::npos) << log;
}

TEST_F(ConfigFiles, DefaultsWithoutTheLanguageFailTheLoad) {
  // The save folder is empty, so the load turns to these defaults, and they have language where
  // lang is needed.
  writeFile(data / "settings-default.yaml", "settings:\n  language: en\n");
  PoolConfig config;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(loadSettings(config));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("config: settings-default.yaml: missing key 'settings/lang'"),
            std::string::npos);
  // Defaults that fail the check must not be saved, or the next start would find a bad settings
  // file.
  EXPECT_FALSE(fs::exists(save / "settings"));
}

TEST_F(ConfigFiles, UnwritableSaveDirectoryKeepsTheDefaultsInMemory) {
  // None of these three levels exists. The load still returns true with the language from the
  // defaults, and only an explicit save reports the failure.
  fs::path missing = save / "no" / "such" / "dir";
  PoolConfig config;
  boost::intrusive_ptr<qv::StorageImpl> storage = qv::StorageImpl::instance();
  testing::internal::CaptureStderr();
  EXPECT_TRUE(config.loadSettings(*storage, missing.string(), dataPrefix()));
  // The captured text is dropped, so this test sets no rule for what is logged when the folder
  // can't be written.
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(config.values.lang, "en");
  EXPECT_FALSE(config.saveSettings());
}

}  // namespace
}  // namespace pool
