/*
 * Checks how a file's bytes turn into memory, into a stream and into lines. Fixtures are written
 * to a temporary folder, opened through StreamDataFile, and compared both as the raw bytes in data
 * and as the strings LinesIterator yields from stream. Whole-file reading goes through
 * readDataFile, and reading from a provider through readDataProvider, which is fed by a scripted
 * source whose reported size may differ from its content and whose reads may come back short. Two
 * tables, one of line endings and one of sizes, drive the parameterised tests.
 */
#include "StreamDataFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "TressikTestFiles.h"
#include "ozm_Error.h"
#include "qv_MemoryObjectBase.h"

namespace {

// The path comes back even when the write failed: the ASSERT inside writeBytes returns from
// writeBytes alone, so the test is marked failed but carries on with the path.
std::string writeFixture(const tressik_test::TempFolder& folder, const std::string& name, const std::string& bytes) {
  const std::string path = folder.file(name);
  tressik_test::writeBytes(path, bytes);
  return path;
}

// Reads from the stream's current position onwards. The default-constructed iterator is the end
// mark, so a stream with no lines left gives an empty vector.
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
  tressik_test::TempFolder folder;
  // The path is a temporary string that dies at the end of this declaration, so its c_str()
  // pointer is good for the constructor alone.
  StreamDataFile file(writeFixture(folder, c.name, c.bytes).c_str());
  // The raw bytes keep their line endings; stripping happens in the walk. For crlf, data holds ten
  // bytes while the lines are one and two.
  EXPECT_EQ(std::string(file.data.begin(), file.data.end()), c.bytes);
  EXPECT_EQ(linesOf(*file.stream), c.lines);
}

// A line feed closes a line and does not open another, so three feeds after "one" give that line
// and two empty ones, and an empty file gives no line at all.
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
  // Constructing an iterator already takes a line from the shared stream: first has consumed a, so
  // second starts on b.
  LinesIterator second(stream);
  EXPECT_EQ(*second, "b");
  // Two iterators standing on lines compare equal whatever their lines.
  EXPECT_EQ(first, second);
}

TEST(LinesIterator, LongLineIsKeptWhole) {
  // Long enough to outgrow a modest fixed line buffer; a reader that worked in pieces would have
  // to join them and still strip the one carriage return.
  std::string line(200000, 'x');
  std::istringstream stream(line + "\r\n");
  EXPECT_EQ(linesOf(stream), std::vector<std::string>{line});
}

TEST(StreamDataFile, StreamAlsoServesExtractionOperators) {
  tressik_test::TempFolder folder;
  StreamDataFile file(writeFixture(folder, "numbers", "12 7\n-3\n").c_str());
  int a = 0, b = 0, c = 0;
  *file.stream >> a >> b >> c;
  EXPECT_EQ(a, 12);
  EXPECT_EQ(b, 7);
  EXPECT_EQ(c, -3);
}

TEST(StreamDataFile, MissingFileRaisesTheLoadersInputOutputError) {
  tressik_test::TempFolder folder;
  std::string path = folder.file("missing_file");
  try {
    StreamDataFile file(path.c_str());
    // Reached when the constructor did not throw. An exception of another type is not caught below
    // and fails the test as well.
    FAIL() << "a missing file opened";
  } catch (const ozm::Exception& e) {
    EXPECT_EQ(e.type(), KW_OZM_EXCEPTION_IO);
  }
}

TEST(ReadDataFile, ReturnsEveryByteOfTheFile) {
  std::string bytes;
  // The cast keeps the low eight bits. As 7 is odd, any 256 consecutive bytes take all 256 values,
  // so zeros, line feeds and carriage returns must all come through unchanged.
  for (int i = 0; i < 300000; ++i) bytes.push_back(char(i * 7));
  tressik_test::TempFolder folder;
  EXPECT_EQ(readDataFile(writeFixture(folder, "binary", bytes).c_str()), bytes);
  EXPECT_EQ(readDataFile(writeFixture(folder, "empty", "").c_str()), "");
}

// A source that reports a size of its own choosing and hands out at most
// `piece` bytes a read.
class ScriptedProvider : public qv::IDataProvider {
 public:
  ScriptedProvider(std::string content, int64_t reportedSize, int32_t piece)
      : m_content(std::move(content)), m_reportedSize(reportedSize), m_piece(piece) {}
  int32_t read(void* buffer, int32_t length) override {
    const int32_t left = int32_t(m_content.size() - m_at);
    // The smallest of the request, the remainder and the piece. Once the content is used up this
    // is 0, which is how the reader learns of the end.
    const int32_t n = std::min({length, left, m_piece});
    std::memcpy(buffer, m_content.data() + m_at, size_t(n));
    m_at += size_t(n);
    return n;
  }
  int64_t size() override { return m_reportedSize; }

 private:
  std::string m_content;
  int64_t m_reportedSize;
  int32_t m_piece;
  size_t m_at = 0;
};

struct ProviderCase {
  const char* name;
  int32_t contentSize;
  int64_t reportedSize;
  int32_t piece;
  // How many bytes the reader takes (never invented ones).
  int32_t expectedSize;
};

void PrintTo(const ProviderCase& c, std::ostream* os) { *os << c.name; }

class ProviderRead : public ::testing::TestWithParam<ProviderCase> {};

TEST_P(ProviderRead, TakesOnlyTheBytesTheProviderDelivers) {
  const ProviderCase& c = GetParam();
  std::string content;
  // Values run from 1 to 251 and are never 0, so a zero byte in the result can only be padding.
  // The period of 251 also shows blocks that were swapped or repeated.
  for (int32_t i = 0; i < c.contentSize; ++i) content.push_back(char(1 + i % 251));
  auto provider = qv::makeObject<ScriptedProvider>(content, c.reportedSize, c.piece);
  std::vector<uint8_t> bytes = readDataProvider(*provider);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), content.substr(0, size_t(c.expectedSize)));
}

// In short_reads no read gives more than 777 bytes, so 100000 bytes take at least 129 reads. A
// reported size of -1 stands for an unknown size, and reading then goes on until the content ends.
INSTANTIATE_TEST_SUITE_P(Sizes, ProviderRead,
                         ::testing::Values(ProviderCase{"size_known_one_read", 1000, 1000, 1 << 30, 1000},
                                           // The one read of the known size comes back short: the
                                           // rest is read on, and no zero bytes are made up.
                                           ProviderCase{"short_reads", 100000, 100000, 777, 100000},
                                           ProviderCase{"size_larger_than_the_data", 500, 800, 1 << 30, 500},
                                           ProviderCase{"size_unknown", 200000, -1, 1 << 30, 200000},
                                           ProviderCase{"size_unknown_short_reads", 5000, -1, 100, 5000},
                                           ProviderCase{"empty", 0, 0, 1 << 30, 0},
                                           // A size is taken at its word when the read delivers it.
                                           ProviderCase{"size_smaller_than_the_data", 500, 300, 1 << 30, 300}),
                         [](const ::testing::TestParamInfo<ProviderCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
