/*
 * Checks the text that formatCall builds for a call and the line layout that Journal gives a file.
 * The file test opens a journal in a scratch folder, writes two entries and closes it before
 * reading the file back and taking the lines apart by position. The last test covers a journal
 * with no file behind it: a write is dropped, and a path in a missing folder makes open return
 * false.
 */
#include "Journal.h"

#include <cstdint>

#include "TestSupport.h"

using zelb::formatCall;

namespace {

TEST(JournalFormat, FormatsCallWithTypedArguments) {
  int32_t negative = -3;
  uint16_t width = 1280;
  EXPECT_EQ("F(-3, 1280, 0.5, \"eng\", null)",
            formatCall("F", negative, width, 0.5f, "eng", static_cast<const void*>(nullptr)));
  EXPECT_EQ("G()", formatCall("G"));
}

TEST(JournalFormat, EscapesQuotesAndControlCharactersInText) {
  EXPECT_EQ("F(\"a\\\"b\\\\c\\n\\x01\")", formatCall("F", "a\"b\\c\n\x01"));
}

TEST(JournalFile, WritesTimeThreadAndTextPerLine) {
  const test_scratch::Folder dir("zelb_journal");
  std::string path = dir.file("journal.txt");
  zelb::Journal journal;
  ASSERT_TRUE(journal.open(path));
  journal.write("first(1) -> 0");
  journal.write("second() -> -6");
  journal.close();
  std::string text = zelb_test::readFile(path);
  // Each line: "<ms>.<3 digits> T<tid> <text>".
  std::istringstream lines(text);
  const char* expected[] = {"first(1) -> 0", "second() -> -6"};
  std::string line;
  for (const char* want : expected) {
    ASSERT_TRUE(std::getline(lines, line)) << text;
    size_t dot = line.find('.');
    ASSERT_NE(std::string::npos, dot) << line;
    EXPECT_EQ(std::string::npos, line.substr(0, dot).find_first_not_of("0123456789")) << line;
    // With the dot at index 4, its three digits end at 7, " T" sits at 8 and the thread number
    // starts at 10, which is dot + 6.
    EXPECT_EQ(" T", line.substr(dot + 4, 2)) << line;
    size_t space = line.find(' ', dot + 6);
    ASSERT_NE(std::string::npos, space) << line;
    EXPECT_EQ(std::string::npos, line.substr(dot + 6, space - dot - 6).find_first_not_of("0123456789"));
    EXPECT_EQ(want, line.substr(space + 1));
  }
  // Any further line would mean that an entry was split or that closing added text.
  EXPECT_FALSE(std::getline(lines, line));
}

TEST(JournalFile, WritesNothingWhenClosed) {
  zelb::Journal journal;
  EXPECT_FALSE(journal.isOpen());
  journal.write("dropped");  // must not crash
  EXPECT_FALSE(journal.open("/nonexistent-dir/journal.txt"));
}

}  // namespace
