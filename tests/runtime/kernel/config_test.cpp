/*
 * Feeds small ICF texts to the configuration reader and checks what the named, hashed and typed
 * getters return afterwards. The fixture replaces the host services with a faked device, starts
 * the config subsystem and creates the thread state, so that a text read in a test lands in an
 * empty store. Most checks go through two helpers: one reads a text for the faked device, the
 * other fetches a stored value as a string. Parsing rules and integer conversion are tables of
 * cases run by one parameterized test each. The remaining tests cover several sources read in
 * turn, recorded error codes, display-dependent keys and the stopped subsystem.
 */
#include "runtime/kernel/config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/kernel/error_state.h"
#include "runtime/kernel/service_table.h"
#include "runtime/kernel/state_blocks.h"
#include "runtime/kernel/subsystems.h"
#include "service_test_support.h"

using namespace k7r;

namespace {

// The service lambdas capture nothing, so what they report has to live at namespace scope, where a
// test can also change it. The version keeps the major number in the high 16 bits and the minor in
// the low 16: 3.10 is 196618, above 3.2 (196610) and below 3.11 (196619), so minors compare as
// whole numbers and not as decimals.
int32_t osVersion = (3 << 16) | 10;
int32_t displayWidth = 1280;
int32_t displayHeight = 720;

// The texts' ID and CLASS conditions are matched against these two strings, and ID ranges and
// lists against the number 40.
const IcfDevice kTv{"KWTV_OB40", "LINUX_EMBED", 40};

class Config : public ::testing::Test {
 protected:
  service_test::ScopedServices services_;

  void SetUp() override {
    // Set again for every test, because the screen tests change the display size and would
    // otherwise affect whichever test runs next.
    osVersion = (3 << 16) | 10;
    displayWidth = 1280;
    displayHeight = 720;
    services_.set(&HostServices::getDeviceProperty, [](int32_t index) { return index == 13 ? osVersion : -1; });
    services_.set(&HostServices::getDeviceStringProperty,
                  [](int32_t index) -> const char* { return index == 2 ? "KW TV Ombrast 4.0 MTK" : ""; });
    services_.set(&HostServices::getDisplaySize, [](int32_t* w, int32_t* h) {
      *w = displayWidth;
      *h = displayHeight;
    });
    // Operations are registered before the start, since initSubsystems has to find initConfig for
    // this subsystem.
    setSubsystemOperations(kSubsystemConfig, {initConfig, terminateConfig});
    ASSERT_EQ(initSubsystems(kSubsystemConfig), 0);
    createThreadState();
    resumeErrorRecording();
  }

  // Undoes the setup in reverse: the thread state goes first, then the subsystems, then the state
  // blocks, so no setting or recorded error reaches the next test.
  void TearDown() override {
    destroyThreadState();
    terminateSubsystems(kAllSubsystems);
    resetStateBlocks();
  }

  // The size is passed separately, so the text is not delimited by a terminator. A failed ASSERT
  // leaves only this helper, and the calling test carries on with whatever was stored.
  static void read(const std::string& text, const char* label = "test") {
    ASSERT_EQ(readIcfText(text.data(), static_cast<uint32_t>(text.size()), kTv, label), 0);
  }

  // The stored value of [k7r] key, or "<absent>".
  static std::string value(const char* key, const char* section = "k7r") {
    // Stored values have at most 127 characters, so 256 bytes leave ample room.
    char buffer[256];
    // Any failure becomes the marker, so a test using this helper cannot tell a missing key from
    // another error; tests that care check takeConfigError themselves.
    if (readSectionConfig(section, key, buffer) != 0) return "<absent>";
    return buffer;
  }
};

struct GrammarCase {
  const char* name;
  const char* text;
  const char* key;
  const char* expected;  // "<absent>" when the key must not be stored
};

class ConfigGrammar : public Config, public ::testing::WithParamInterface<GrammarCase> {};

TEST_P(ConfigGrammar, StoresWhatTheTextSays) {
  const GrammarCase& c = GetParam();
  read(c.text);
  EXPECT_EQ(value(c.key), c.expected) << c.text;
}

// Each row is read into a fresh store and only its one key is checked. In the arithmetic rows the
// reference is resolved while the line is read, so Other is set on an earlier line; multiplication
// binds first and hex is accepted: 4 + 0x10 * 3 gives 4 + 48 = 52. An expression that cannot be
// completed stores nothing, not even its raw text. The display row works on rounded sizes: 1280 x
// 720 counts as 1280 x 768.
const GrammarCase kGrammarCases[] = {
    {"PlainSetting", "[k7r]\nMemSize=100\n", "MemSize", "100"},
    {"SectionFoldsCase", "[K7R]\nMemSize=100\n", "MemSize", "100"},
    {"KeyFoldsCase", "[k7r]\nMEMSIZE=100\n", "memsize", "100"},
    {"ValueKeepsCase", "[k7r]\nMode=FaSt\n", "Mode", "FaSt"},
    {"SpacesAroundEqualsAndTrailing", "[k7r]\n  Key   =   some value  \t\n", "Key", "some value"},
    {"LaterInSameFileWins", "[k7r]\nKey=1\nKey=2\n", "Key", "2"},
    {"QuotedKeepsHash", "[k7r]\nKey = \"a # b // c\" trailing\n", "Key", "a # b // c"},
    {"UnquotedCutAtHash", "[k7r]\nKey = a # b\n", "Key", "a"},
    {"UnquotedCutAtSlashes", "[k7r]\nKey = a // b\n", "Key", "a"},
    {"CommentLinesIgnored", "[k7r]\n# Key=1\n// Key=2\n  # Key=3\n", "Key", "<absent>"},
    {"BeforeAnySection", "Key=1\n[k7r]\n", "Key", "<absent>"},
    {"OtherSectionIsOtherKey", "[game]\nKey=1\n", "Key", "<absent>"},
    {"EmptySectionHeaderClearsSection", "[k7r]\n[]\nKey=1\n", "Key", "<absent>"},
    {"TooLongSectionHeaderClearsSection",
     "[k7r]\n["
     "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
     "aaaaaaaaaaaa]\n"
     "Key=1\n",
     "Key", "<absent>"},
    {"EscapesExpanded", "[k7r]\nKey=a\\tb\\nc\\x\n", "Key", "a\tb\nc\\x"},
    {"CarriageReturnsDropped", "[k7r]\r\nKey=1\r\n", "Key", "1"},
    {"NoEqualsIgnored", "[k7r]\nKey 1\n", "Key", "<absent>"},
    {"ArithmeticTimesPlus", "[k7r]\nOther=3\nKey = [k7r] Other * 2 + 1\n", "Key", "7"},
    {"ArithmeticPlus", "[k7r]\nOther=3\nKey = [k7r] Other + 10\n", "Key", "13"},
    {"ArithmeticNumberFirst", "[k7r]\nOther=0x10\nKey = 4 + [K7R] other * 3\n", "Key", "52"},
    {"ArithmeticMissingReferenceIgnored", "[k7r]\nKey = [k7r] Other * 2 + 1\n", "Key", "<absent>"},
    {"ArithmeticTrailingTextIgnored", "[k7r]\nOther=3\nKey = [k7r] Other * 2 + 1 x\n", "Key", "<absent>"},
    {"ArithmeticOtherSection", "[a]\nOther=5\n[k7r]\nKey = [a] Other * -1\n", "Key", "-5"},
    {"ConditionAnyOsStores", "[k7r]\n{OS=ANY}\nKey=1\n{}\n", "Key", "1"},
    {"ConditionOtherClassIgnoresUntilEnd", "[k7r]\n{CLASS=WINDOWS}\nKey=1\n{}\nKey2=2\n", "Key", "<absent>"},
    {"ConditionClassMatchesAnyCase", "[k7r]\n{class=linux_embed}\nKey=1\n", "Key", "1"},
    {"ConditionIdRange", "[k7r]\n{ID=KWTV_OB40 30 - 50}\nKey=1\n", "Key", "1"},
    {"ConditionIdRangeMissing", "[k7r]\n{ID=KWTV_OB40 41-50}\nKey=1\n", "Key", "<absent>"},
    {"ConditionIdList", "[k7r]\n{ID=KWTV_OB40 12, 40}\nKey=1\n", "Key", "1"},
    {"ConditionIdListOtherOs", "[k7r]\n{ID=OTHER 12, 40}\nKey=1\n", "Key", "<absent>"},
    {"ConditionIdStringDiffers", "[k7r]\n{ID=KWTV_OB40 \"other device\"}\nKey=1\n", "Key", "<absent>"},
    {"ConditionIdStringMatches", "[k7r]\n{ID=KWTV_OB40 \"kw tv ombrast 4.0 mtk\"}\nKey=1\n", "Key", "1"},
    {"ConditionSettingUnsetIsInactive", "[k7r]\n{[k7r] MemSize >= 1000}\nKey=1\n", "Key", "<absent>"},
    {"ConditionSettingGreaterEqual", "[k7r]\nMemSize=2000\n{[k7r] MemSize >= 1000}\nKey=1\n", "Key", "1"},
    {"ConditionSettingLess", "[k7r]\nMemSize=2000\n{[k7r] MemSize < 1000}\nKey=1\n", "Key", "<absent>"},
    {"ConditionSettingEqualsNoCase", "[k7r]\nMode=fast\n{[k7r] Mode == FAST}\nKey=1\n", "Key", "1"},
    {"ConditionSettingNotEquals", "[k7r]\nMode=fast\n{[k7r] Mode != \"slow\"}\nKey=1\n", "Key", "1"},
    {"ConditionSingleEqualsNeverActive", "[k7r]\nMode=fast\n{[k7r] Mode=FAST}\nKey=1\n", "Key", "<absent>"},
    {"ConditionDisplayArea", "[k7r]\n{dispareaq=XGA}\nKey=1\n", "Key", "1"},
    {"ConditionScreenSizeOther", "[k7r]\n{SCREENSIZE=VGA}\nKey=1\n", "Key", "<absent>"},
    {"ConditionOsVersionAtLeast", "[k7r]\n{OS=KWTV_OB40 >= 3.2}\nKey=1\n", "Key", "1"},
    {"ConditionOsVersionBelow", "[k7r]\n{OS=KWTV_OB40 >= 3.11}\nKey=1\n", "Key", "<absent>"},
    {"ConditionOsVersionEqual", "[k7r]\n{OS=kwtv_ob40 == 3.10}\nKey=1\n", "Key", "1"},
    {"ConditionOsNameOnly", "[k7r]\n{OS=KWTV_OB40}\nKey=1\n", "Key", "1"},
    {"ConditionUnknownName", "[k7r]\n{COLOUR=RED}\nKey=1\n", "Key", "<absent>"},
    {"SectionKeptAcrossConditions", "[k7r]\n{OS=ANY}\nKey=1\n", "Key", "1"},
};

INSTANTIATE_TEST_SUITE_P(Table, ConfigGrammar, ::testing::ValuesIn(kGrammarCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The limit drops a setting and does not shorten it: 127 characters are stored whole, while with
// 128 the key stays absent. For a quoted value the quotes are not counted, so 127 characters plus
// the w already exceed it.
TEST_F(Config, KeysAndValuesHoldAtMost127Characters) {
  const std::string key127(127, 'k');
  const std::string key128(128, 'q');
  const std::string value127(127, 'v');
  read("[k7r]\n" + key127 + "=1\n" + key128 + "=1\nLong=" + value127 + "\nLonger=" + value127 + "w\n" + "Quoted=\"" +
       value127 + "w\"\n");
  EXPECT_EQ(value(key127.c_str()), "1");
  EXPECT_EQ(value(key128.c_str()), "<absent>");
  EXPECT_EQ(value("Long"), value127);
  EXPECT_EQ(value("Longer"), "<absent>");
  EXPECT_EQ(value("Quoted"), "<absent>");
}

// Both pairs join to "abc" after case folding and so share one entry. A new section and key can
// therefore collide with an existing pair that splits the same letters elsewhere.
TEST_F(Config, SectionAndKeyJoinWithoutSeparator) {
  read("[ab]\nc=1\n");
  EXPECT_EQ(value("bc", "a"), "1");
  EXPECT_EQ(configKeyHash("AB", "C"), configKeyHash("a", "bc"));
}

// The second text opens with a setting before any header. It must not fall into the section left
// open by the first text, so Key keeps "k7r" while MemSize is replaced despite its different case.
TEST_F(Config, LaterSourceWinsAndSourcesStartWithoutSection) {
  read("[k7r]\nMemSize=100\nKey=k7r\n", "k7r.icf");
  read("Key=orphan\n[K7R]\nMEMSIZE=200\n", "app.icf");
  EXPECT_EQ(value("MemSize"), "200");
  EXPECT_EQ(value("Key"), "k7r");
}

// The first text never closes its condition. If that state leaked, the whole second text would be
// skipped.
TEST_F(Config, ConditionLastsUntilTheEndOfItsSource) {
  read("[k7r]\n{CLASS=WINDOWS}\n");
  read("[k7r]\nKey=1\n");
  EXPECT_EQ(value("Key"), "1");
}

TEST_F(Config, LongLineIsReadAsTwoLines) {
  // 1023 bytes make the first line; the rest of the 1300-byte physical line
  // is a second line. Read whole, Key's value would be far too long and
  // Next would be part of it.
  std::string first = "Key=" + std::string(100, 'a') + " ";
  // The '#' filler brings the first part to exactly 1023 bytes: 105 of setting and space, then 918
  // of comment. The comment cuts the value and the space before it is trimmed, leaving 100
  // letters.
  first += std::string(1023 - first.size(), '#');
  std::string second = "Next=tail ";
  second += std::string(1300 - 1023 - second.size(), '#');
  read("[k7r]\n" + first + second + "\n");
  EXPECT_EQ(value("Key"), std::string(100, 'a'));
  EXPECT_EQ(value("Next"), "tail");
}

TEST_F(Config, SplitLineKeepsTheSecondHalfAsItsOwnSetting) {
  // The comment fills the first 1023 bytes and ends there. Comment state does not carry into the
  // remainder, so Key=2 is parsed as a normal setting.
  std::string line = std::string(1023, '#') + "Key=2";
  read("[k7r]\n" + line + "\n");
  EXPECT_EQ(value("Key"), "2");
}

struct IntCase {
  const char* value;
  int32_t expected;  // with default -7
  int32_t error;     // Config error recorded
};

class ConfigIntegers : public Config, public ::testing::WithParamInterface<IntCase> {};

TEST_P(ConfigIntegers, ReadsAsTheRuntimeDoes) {
  const IntCase& c = GetParam();
  read(std::string("[k7r]\nKey=") + c.value + "\n");
  // Clears whatever reading the text recorded, so the code checked below comes from the getter
  // alone.
  takeConfigError();
  EXPECT_EQ(getConfigInt("Key", -7), c.expected) << c.value;
  EXPECT_EQ(takeConfigError(), c.error) << c.value;
}

// Words are matched by their beginning, which is why "ontology" counts as on. Numbers follow C
// prefixes, so 010 is octal 8, and stop at the first character that does not fit: "12abc" gives
// 12. Text with no number at all yields the default and records error 6.
const IntCase kIntCases[] = {
    {"true", 1, 0}, {"On", 1, 0},     {"ontology", 1, 0}, {"FALSE", 0, 0},    {"off", 0, 0},   {"0x10", 16, 0},
    {"010", 8, 0},  {"12abc", 12, 0}, {"-5", -5, 0},      {"letters", -7, 6}, {"  42", 42, 0},
};

INSTANTIATE_TEST_SUITE_P(Table, ConfigIntegers, ::testing::ValuesIn(kIntCases));

// The value is cut to eight bits, not normalized: 256 is 0x100 and becomes 0, while 2 stays 2.
// Callers should test for nonzero and not compare with 1.
TEST_F(Config, BoolIsTheLowByte) {
  read("[k7r]\nA=256\nB=2\nC=0\n");
  EXPECT_EQ(getConfigBool("A", 1), 0);
  EXPECT_EQ(getConfigBool("B", 0), 2);
  EXPECT_EQ(getConfigBool("C", 1), 0);
  EXPECT_EQ(getConfigBool("Missing", 0x101 & 0xFF), 1);
}

// Null arguments record 1 and a missing key records 4, although the call itself returns 1 in both
// cases.
TEST_F(Config, ErrorsOfTheGetters) {
  char buffer[256];
  int32_t number = 0;
  EXPECT_EQ(readSectionConfig("k7r", "Missing", buffer), 1);
  EXPECT_EQ(takeConfigError(), 4);
  EXPECT_EQ(readSectionConfig(nullptr, "Key", buffer), 1);
  EXPECT_EQ(takeConfigError(), 1);
  EXPECT_EQ(readSectionConfigInt("k7r", "Key", nullptr), 1);
  EXPECT_EQ(takeConfigError(), 1);
  EXPECT_EQ(readIcfStream(0, "KWTV_OB40", "LINUX_EMBED", 40, "null"), 1);
  EXPECT_EQ(takeConfigError(), 1);
  // Reading the text still succeeds here; the unresolved reference only drops the setting and
  // leaves error 4 behind.
  read("[k7r]\nKey = [k7r] Missing + 1\n");
  EXPECT_EQ(takeConfigError(), 4);
  EXPECT_EQ(readConfigInt("Key", &number), 1);
}

// The own getters return the default for missing and non-numeric values alike and leave the
// recorded error at 0, so the runtime can probe optional settings without disturbing what the game
// later takes.
TEST_F(Config, TheRuntimesOwnReadsLeaveTheGameNoError) {
  read("[k7r]\nNumber=7\nText=seven\n[s]\nInSection=3\n");
  takeConfigError();
  EXPECT_EQ(getOwnConfigInt("Number", 1), 7);
  EXPECT_EQ(getOwnConfigInt("Missing", 5), 5);
  EXPECT_EQ(getOwnConfigInt("Text", 6), 6);
  EXPECT_TRUE(getOwnConfigBool("Number", false));
  EXPECT_FALSE(getOwnConfigBool("Missing", false));
  EXPECT_EQ(getOwnSectionConfigInt("s", "InSection", 0), 3);
  EXPECT_EQ(getOwnSectionConfigInt("s", "Missing", 9), 9);
  EXPECT_EQ(takeConfigError(), 0);
  // The same reads on the game's behalf record the missing key.
  EXPECT_EQ(getConfigInt("Missing", 5), 5);
  EXPECT_EQ(takeConfigError(), 4);
}

// Unlike an arithmetic reference, a condition may name an absent setting silently; it is simply
// inactive.
TEST_F(Config, ConditionOnMissingSettingRecordsNothing) {
  read("[k7r]\n{[k7r] Missing >= 1}\n");
  EXPECT_EQ(takeConfigError(), 0);
}

TEST_F(Config, ScreenSizeKeysAreRefreshedBeforeEachSource) {
  read("[k7r]\nSCREENSIZE=5\n");
  EXPECT_EQ(value("SCREENSIZE"), "5");
  // Even an empty source triggers the refresh, so a value a text gives these keys lasts only until
  // the next read. The keys without rounding hold 1280 x 720 = 921600.
  read("");
  EXPECT_EQ(value("SCREENSIZE"), "983040");  // 1280 x 768
  EXPECT_EQ(value("DispAreaQ"), "983040");
  EXPECT_EQ(value("SCREENSIZE_NQ"), "921600");
  EXPECT_EQ(value("DispArea"), "921600");
}

// The display is queried again for each source, so a size changed between two reads takes effect.
// A 2000 x 2000 display still satisfies ANY but not XGA.
TEST_F(Config, ScreenSizeClassFollowsTheDisplay) {
  displayWidth = 320;
  displayHeight = 240;
  read("[k7r]\n{SCREENSIZE=QVGA}\nKey=1\n");
  EXPECT_EQ(value("Key"), "1");
  displayWidth = 2000;
  displayHeight = 2000;
  read("[k7r]\n{SCREENSIZE=ANY}\nAny=1\n{SCREENSIZE=XGA}\nKey2=1\n");
  EXPECT_EQ(value("Any"), "1");
  EXPECT_EQ(value("Key2"), "<absent>");
}

// Without the overwrite flag an existing value is kept and the call still returns 0, so success
// does not prove the value was written. A key not yet present is added either way.
TEST_F(Config, SetValueOverwritesOnlyWhenAsked) {
  read("[k7r]\nSysStackSwitch=0\n");
  EXPECT_EQ(setConfigValue("k7r", "SysStackSwitch", "1", 0), 0);
  EXPECT_EQ(value("SysStackSwitch"), "0");
  EXPECT_EQ(setConfigValue("K7R", "sysstackswitch", "1", 1), 0);
  EXPECT_EQ(value("SysStackSwitch"), "1");
  EXPECT_EQ(setConfigValue("k7r", "New", "x", 0), 0);
  EXPECT_EQ(value("New"), "x");
}

// The second section is consulted only when the first lacks the key: MemSize comes from CORE as
// 10, MemSize1 from k7r as 21 although CORE has 11.
TEST_F(Config, FirstOfTriesTheSecondSection) {
  read("[CORE]\nMemSize=10\nMemSize1=11\n[k7r]\nMemSize1=21\n");
  int32_t size = 0;
  EXPECT_EQ(readConfigIntFirstOf("k7r", "CORE", "MemSize", &size), 0);
  EXPECT_EQ(size, 10);
  EXPECT_EQ(readConfigIntFirstOf("k7r", "CORE", "MemSize1", &size), 0);
  EXPECT_EQ(size, 21);
  char text[256];
  EXPECT_EQ(readConfigFirstOf("k7r", "CORE", "MemSize2", text), 1);
}

// Hashes are computed after case folding, so one taken from "K7R" and "KEY" finds the entry stored
// as k7r and Key.
TEST_F(Config, ByHashGettersMatchNamedOnes) {
  read("[k7r]\nKey=12\n");
  int32_t number = 0;
  char text[256];
  EXPECT_EQ(readConfigIntByHash(configKeyHash("k7r", "Key"), &number), 0);
  EXPECT_EQ(number, 12);
  EXPECT_EQ(readConfigByHash(configKeyHash("K7R", "KEY"), text), 0);
  EXPECT_STREQ(text, "12");
}

TEST_F(Config, ManySettingsGrowTheStore) {
  std::string text = "[k7r]\n";
  for (int i = 0; i < 500; ++i) text += "Key" + std::to_string(i) + "=" + std::to_string(i % 7) + "\n";
  read(text);
  // Steps of 37 change the expected remainder each time (0, 2, 4, 6, 1, ...), so an entry mixed up
  // with its sampled neighbour while the store grows would show.
  for (int i = 0; i < 500; i += 37) EXPECT_EQ(getConfigInt(("Key" + std::to_string(i)).c_str(), -1), i % 7);
}

// A stopped subsystem answers with the default and records no error, whereas a missing key in a
// running one records 4.
TEST_F(Config, NothingIsReadWhileTheSubsystemIsStopped) {
  read("[k7r]\nKey=1\n");
  terminateSubsystems(kSubsystemConfig);
  EXPECT_EQ(getConfigInt("Key", -3), -3);
  EXPECT_EQ(takeConfigError(), 0);
  ASSERT_EQ(initSubsystems(kSubsystemConfig), 0);
  EXPECT_EQ(getConfigInt("Key", -3), -3) << "a new start begins with an empty store";
}

// Needs no fixture, as the result depends on the argument alone. Exact sizes stay as they are, and
// 4097 comes back unchanged instead of being reduced to a smaller standard size.
TEST(ScreenDimension, RoundsUpToTheStandardSizes) {
  EXPECT_EQ(roundUpScreenDimension(1), 128);
  EXPECT_EQ(roundUpScreenDimension(720), 768);
  EXPECT_EQ(roundUpScreenDimension(1280), 1280);
  EXPECT_EQ(roundUpScreenDimension(4097), 4097);
}

}  // namespace
