/*
 * Exercises the language tables through the shared _l10n object: looking up a key gives an
 * attribute, and switching the language reads that language's file and sets the attributes in
 * place. The fixture moves the process into a temporary folder, because the tables find
 * config/l10n relative to the current directory. A test writes the files it needs, switches, and
 * then checks texts, change callbacks and the English flag. The final test reads the generated
 * language files directly, without the tables.
 */
#include "L10n.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TressikTestFiles.h"
#include "attr_Text.h"
#include "l10n.pb.h"

namespace {

using tressik_test::TempFolder;
using tressik_test::writeBytes;

// UTF-16 of an ASCII text, as the files store it.
std::string units(const char* ascii) { return encode_utf16(ascii); }

// Builds the bytes of one language file, keeping the order of entries. Names are plain text, while
// formats are already UTF-16 bytes, so callers pass them through units() or give raw code units.
std::string languageFile(const std::vector<std::pair<std::string, std::string>>& entries) {
  l10n::Language language;
  for (const auto& [name, format] : entries) {
    l10n::NameFormat* entry = language.add_str();
    entry->set_name(name);
    entry->set_format(format);
  }
  return language.SerializeAsString();
}

// Runs each test in a folder of its own holding config/l10n, with fresh
// tables; the tables are dropped again after the test.
class L10nTables : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to be taken before the directory changes, or TearDown would have nowhere to return to.
    previous = std::filesystem::current_path();
    std::filesystem::create_directories(folder.path() / "config" / "l10n");
    std::filesystem::current_path(folder.path());
    _l10n.init();
  }
  void TearDown() override {
    _l10n.done();
    // The working directory belongs to the whole process; leaving it here means the folder member
    // isn't the current directory when it is destroyed after TearDown.
    std::filesystem::current_path(previous);
  }
  void writeEnglish(const std::vector<std::pair<std::string, std::string>>& entries) {
    writeBytes((folder.path() / "config/l10n/en_us.binary").string(), languageFile(entries));
  }
  void writeRussian(const std::vector<std::pair<std::string, std::string>>& entries) {
    writeBytes((folder.path() / "config/l10n/ru_ru.binary").string(), languageFile(entries));
  }

  TempFolder folder;
  std::filesystem::path previous;
};

TEST_F(L10nTables, MissingKeyShowsItselfAndIsTheSameAttributeTwice) {
  writeEnglish({{"MainMenu.best_results.today", units("Today")}});
  _l10n.setEnglish();
  attr::Attr<std::string>& first = _l10n("No.such.key");
  EXPECT_EQ(first.getValue(), units("No.such.key"));
  // The temporary string has another address than the literal, so getting the same attribute shows
  // that keys are compared by text.
  attr::Attr<std::string>& second = _l10n(std::string("No.such.key").c_str());
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(_l10n("MainMenu.best_results.today").getValue(), units("Today"));
}

TEST_F(L10nTables, ConnectedFollowerChangesDuringTheSwitch) {
  writeEnglish({{"MainMenu.best_results.today", units("Today")}});
  // Cyrillic "Сегодня" as UTF-16 code units, low byte first.
  const std::string russian("\x21\x04\x35\x04\x33\x04\x3e\x04\x34\x04\x3d\x04\x4f\x04", 14);
  writeRussian({{"MainMenu.best_results.today", russian}});
  _l10n.setEnglish();
  attr::Attr<std::string> label;
  attr::connect(_l10n("MainMenu.best_results.today"), label);
  std::vector<std::string> seen;
  // Set after connecting, so only the switches are counted. The callback reads label.value, which
  // means the follower must already hold the new text when it fires.
  label.onChange = [&] { seen.push_back(label.value); };
  _l10n.setRussian();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], russian);
  EXPECT_FALSE(_l10n.isEnglish());
  _l10n.setEnglish();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1], units("Today"));
  EXPECT_TRUE(_l10n.isEnglish());
}

TEST_F(L10nTables, EverySwitchReadsTheFileAgainAndSetsEachAttribute) {
  writeRussian({{"a", units("A1")}, {"b", units("B1")}});
  int changesA = 0;
  int changesB = 0;
  // These lookups come before any load and create the attributes, so the callbacks are in place
  // for the first switch and the counts reach 2 after two switches.
  _l10n("a").onChange = [&] { ++changesA; };
  _l10n("b").onChange = [&] { ++changesB; };
  _l10n.setRussian();
  EXPECT_EQ(_l10n("a").getValue(), units("A1"));
  // Not cached: a file changed between the switches is what the second shows.
  writeRussian({{"a", units("A2")}, {"b", units("B2")}});
  // Russian is already selected, yet the call must read the file again and set both attributes.
  _l10n.setRussian();
  EXPECT_EQ(changesA, 2);
  EXPECT_EQ(changesB, 2);
  EXPECT_EQ(_l10n("a").getValue(), units("A2"));
  EXPECT_EQ(_l10n("b").getValue(), units("B2"));
}

TEST_F(L10nTables, EnglishRightAfterInitBeforeAnyFile) {
  EXPECT_TRUE(_l10n.isEnglish());
  _l10n.setRussian();  // no file: only the flag changes
  EXPECT_FALSE(_l10n.isEnglish());
  // A second init puts the flag back to English even after a switch.
  _l10n.init();
  EXPECT_TRUE(_l10n.isEnglish());
}

TEST_F(L10nTables, KeysTheNewFileLacksKeepTheirText) {
  writeEnglish({{"a", units("A")}, {"b", units("B")}});
  writeRussian({{"a", units("Ru")}});
  _l10n.setEnglish();
  // Only "a" is in the Russian file, so "b" stays English and the two languages mix.
  _l10n.setRussian();
  EXPECT_EQ(_l10n("a").getValue(), units("Ru"));
  EXPECT_EQ(_l10n("b").getValue(), units("B"));
  // A missing file changes nothing but the flag.
  std::filesystem::remove(folder.path() / "config/l10n/en_us.binary");
  _l10n.setEnglish();
  EXPECT_TRUE(_l10n.isEnglish());
  EXPECT_EQ(_l10n("a").getValue(), units("Ru"));
}

TEST_F(L10nTables, KeyLookedUpBeforeTheFileBringsItTakesTheFileText) {
  // An unknown key is entered with its own name as text; the later load has to overwrite that same
  // entry.
  EXPECT_EQ(_l10n("late").getValue(), units("late"));
  writeEnglish({{"late", units("Late text")}});
  _l10n.setEnglish();
  EXPECT_EQ(_l10n("late").getValue(), units("Late text"));
}

TEST(L10nWithoutTables, UseBeforeInitIsRefused) {
  // A table object of its own, since init was never called on it: the flag query answers false,
  // while lookup and switching throw.
  L10n tables;
  EXPECT_FALSE(tables.isEnglish());
  EXPECT_THROW(tables("a"), std::logic_error);
  EXPECT_THROW(tables.setRussian(), std::logic_error);
}

#ifdef KOLVIRT_DATA_DIR
// The generated language files hold the same keys, and every Russian text
// (but the language button's, which names the other language) is Cyrillic.
TEST(GeneratedLanguageFiles, SameKeysAndCyrillicRussianTexts) {
  auto read = [](const char* name) {
    l10n::Language language;
    const std::string bytes = test_support::readFile(std::string(KOLVIRT_DATA_DIR) + "/config/l10n/" + name);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda returns a
    // message.
    EXPECT_TRUE(language.ParseFromString(bytes)) << name;
    return language;
  };
  const l10n::Language english = read("en_us.binary");
  const l10n::Language russian = read("ru_ru.binary");
  // Without this, two empty files would pass the loop below unchecked.
  ASSERT_GT(english.str_size(), 0);
  // The loop indexes both files by the English count, so the sizes have to match first.
  ASSERT_EQ(english.str_size(), russian.str_size());
  for (int i = 0; i < english.str_size(); ++i) {
    EXPECT_EQ(english.str(i).name(), russian.str(i).name());
    const std::string& text = russian.str(i).format();
    ASSERT_EQ(text.size() % 2, 0u) << russian.str(i).name();
    bool cyrillic = false;
    // The low byte comes first, so the high byte of each unit is at k + 1, and 0x04 there means
    // U+0400 to U+04FF. The bytes 10 04, for example, are U+0410. One such unit marks the text as
    // Cyrillic.
    for (size_t k = 0; k + 1 < text.size(); k += 2) cyrillic |= uint8_t(text[k + 1]) == 0x04;
    // Works both ways: the language button must have no Cyrillic unit, and the other texts must
    // have at least one.
    EXPECT_EQ(cyrillic, russian.str(i).name() != "MainMenu.buttons.language") << russian.str(i).name();
  }
  // "АРКАДА" in code units.
  EXPECT_EQ(russian.str(0).format(), std::string("\x10\x04\x20\x04\x1a\x04\x10\x04\x14\x04\x10\x04", 12));
}
#endif

}  // namespace
