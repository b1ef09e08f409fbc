#include "StreamDataFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "ozm_Error.h"

namespace {

std::string writeFixture(const std::string& name, const std::string& bytes) {
  std::string path = ::testing::TempDir() + "tressik_lines_" + std::to_string(getpid()) + "_" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  return path;
}

std::vector<std::string> linesOf(std::istream& stream) {
  std::vector<std::string> lines;
  for (LinesIterator it(stream), end; it != end; ++it) lines.push_back(*it);
  return lines;
}

struct LinesCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

void PrintTo(const LinesCase& c, std::ostream* os) { *os << c.name; }

class LineFile : public ::testing::TestWithParam<LinesCase> {};

TEST_P(LineFile, WalksTheLinesOfTheFile) {
  const LinesCase& c = GetParam();
  StreamDataFile file(writeFixture(c.name, c.bytes).c_str());
  EXPECT_EQ(std::string(file.data.begin(), file.data.end()), c.bytes);
  EXPECT_EQ(linesOf(*file.stream), c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, LineFile,
    ::testing::Values(LinesCase{"lf", "one\ntwo\n", {"one", "two"}},
                      LinesCase{"crlf", "one\r\ntwo\r\n", {"one", "two"}},
                      LinesCase{"no_final_lf", "one\ntwo", {"one", "two"}},
                      LinesCase{"no_final_crlf", "one\r\ntwo\r", {"one", "two"}},
                      LinesCase{"empty_line", "one\n\ntwo\n", {"one", "", "two"}},
                      LinesCase{"empty_lines_at_end", "one\n\n\n", {"one", "", ""}}, LinesCase{"empty_file", "", {}},
                      LinesCase{"only_lf", "\n", {""}}, LinesCase{"lone_cr", "\r\nnext\n", {"", "next"}},
                      LinesCase{"cr_inside_line", "a\rb\n", {"a\rb"}},
                      // Only the last carriage return goes, and only one.
                      LinesCase{"two_cr_at_end", "a\r\r\n", {"a\r"}},
                      LinesCase{"cr_without_lf_is_no_line_break", "a\rb\rc", {"a\rb\rc"}},
                      LinesCase{"nul_byte_kept", std::string("a\0b\n", 4), {std::string("a\0b", 3)}}),
    [](const ::testing::TestParamInfo<LinesCase>& info) { return std::string(info.param.name); });

TEST(LinesIterator, EveryIteratorPastTheEndEqualsTheEndIterator) {
  std::istringstream stream("only\n");
  LinesIterator it(stream);
  LinesIterator end;
  ASSERT_NE(it, end);
  EXPECT_EQ(*it, "only");
  ++it;
  EXPECT_EQ(it, end);
  ++it;
  EXPECT_EQ(it, end);
}

TEST(LinesIterator, AnotherIteratorOnTheSameStreamContinuesWhereTheFirstStopped) {
  std::istringstream stream("a\nb\nc\n");
  LinesIterator first(stream);
  EXPECT_EQ(*first, "a");
  LinesIterator second(stream);
  EXPECT_EQ(*second, "b");
  // Two iterators standing on lines compare equal whatever their lines.
  EXPECT_EQ(first, second);
}

TEST(LinesIterator, LongLineIsKeptWhole) {
  std::string line(200000, 'x');
  std::istringstream stream(line + "\r\n");
  EXPECT_EQ(linesOf(stream), std::vector<std::string>{line});
}

TEST(StreamDataFile, StreamAlsoServesExtractionOperators) {
  StreamDataFile file(writeFixture("numbers", "12 7\n-3\n").c_str());
  int a = 0, b = 0, c = 0;
  *file.stream >> a >> b >> c;
  EXPECT_EQ(a, 12);
  EXPECT_EQ(b, 7);
  EXPECT_EQ(c, -3);
}

TEST(StreamDataFile, MissingFileRaisesTheLoadersInputOutputError) {
  std::string path = ::testing::TempDir() + "tressik_lines_missing_file";
  std::remove(path.c_str());
  try {
    StreamDataFile file(path.c_str());
    FAIL() << "a missing file opened";
  } catch (const ozm::Exception& e) {
    EXPECT_EQ(e.type(), KW_OZM_EXCEPTION_IO);
  }
}

TEST(ReadDataFile, ReturnsEveryByteOfTheFile) {
  std::string bytes;
  for (int i = 0; i < 300000; ++i) bytes.push_back(char(i * 7));
  EXPECT_EQ(readDataFile(writeFixture("binary", bytes).c_str()), bytes);
  EXPECT_EQ(readDataFile(writeFixture("empty", "").c_str()), "");
}

}  // namespace
