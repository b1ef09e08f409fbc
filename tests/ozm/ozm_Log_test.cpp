/*
 * Checks two ways of logging: ozm_log_internal, which formats one message and picks a stream by
 * level, and ozm_Log, which collects text and prints it by lines. The copy file, the copy function
 * and the custom output outlive the call that sets them, so a test that sets one turns it off
 * again before it ends. Output is captured around the calls, and files are written in a scratch
 * folder and read back.
 */
#include "ozm_Log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "FileContents.h"
#include "ScratchFolder.h"
#include "pl_FileIOStd.h"

namespace {

using test_support::readFile;

struct LevelCase {
  int level;
  bool toStderr;
};
class LogLevel : public ::testing::TestWithParam<LevelCase> {};

// Both streams are captured, so a message that went to the wrong one, or to both, fails.
TEST_P(LogLevel, ErrorsGoToStandardErrorOthersToStandardOutput) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  ozm_log_internal(GetParam().level, "value %d\n", 42);
  std::string out = ::testing::internal::GetCapturedStdout();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(GetParam().toStderr ? err : out, "value 42\n");
  EXPECT_EQ(GetParam().toStderr ? out : err, "");
}

INSTANTIATE_TEST_SUITE_P(Levels, LogLevel,
                         ::testing::Values(LevelCase{0, true}, LevelCase{1, false}, LevelCase{2, false}));

// The cut text gets no line feed or mark at its end.
TEST(LogInternal, LongMessageIsCutTo1022Characters) {
  std::string text(2000, 'm');
  ::testing::internal::CaptureStdout();
  ozm_log_internal(1, "%s", text.c_str());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string(1022, 'm'));
}

TEST(LogInternal, CopyFileStartsWithTheDuplicatingLineAndStopsWhenTurnedOff) {
  const test_scratch::Folder folder("ozm_log");
  std::string path = folder.file("copy.txt");
  // The earlier content must be gone afterwards, so turning the copy on replaces the file.
  ozm_WriteFile(path.c_str(), "old", 3);
  ::testing::internal::CaptureStdout();
  ozm_log_setfile(path.c_str(), 1);
  ozm_log_internal(2, "line %d\n", 1);
  ::testing::internal::CaptureStderr();
  ozm_log_internal(0, "error\n");
  ::testing::internal::GetCapturedStderr();
  // The 0 ends the copying; the message logged next must be missing from the file.
  ozm_log_setfile("", 0);
  ozm_log_internal(1, "not copied\n");
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(readFile(path), "Now duplicating ozm output to file '" + path + "'\nline 1\nerror\n");
}

// What a copy function saw, and what it answers for errors.
std::vector<std::pair<int, std::string>> copied;
// Answering 1 for level 0 tells the log that the error has been shown, which keeps it off standard
// error. The 0 for other levels lets them be printed as usual.
int copyShowingErrors(int level, const char* text) {
  copied.emplace_back(level, text);
  return level == 0 ? 1 : 0;
}

TEST(LogInternal, CopyGetsEveryTextAndAnErrorItShowsIsNotPrintedAgain) {
  copied.clear();
  ozm_log_setcopy(&copyShowingErrors);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  ozm_log_internal(2, "event %d\n", 7);
  ozm_log_internal(1, "note\n");
  ozm_log_internal(0, "broken\n");
  // The function pointer stays set until it is cleared; the next message is printed but no longer
  // recorded.
  ozm_log_setcopy(nullptr);
  ozm_log_internal(1, "not copied\n");
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::vector<std::pair<int, std::string>> expected = {{2, "event 7\n"}, {1, "note\n"}, {0, "broken\n"}};
  EXPECT_EQ(copied, expected);
  EXPECT_EQ(out, "event 7\nnote\nnot copied\n");
  EXPECT_EQ(err, "");
}

// Records the length of every piece the log stream prints.
class RecordingLog : public ozm_Log {
 public:
  // The length is noted before the base call, while m_current still marks the end of the pending
  // text.
  void flush() override {
    note();
    ozm_Log::flush();
  }
  void overflow() override {
    note();
    ozm_Log::overflow();
  }
  std::vector<long> pieces;

 private:
  // An empty buffer is passed over, so a flush with nothing pending adds no 0 to the pieces.
  void note() {
    if (m_current != m_bufferBegin) pieces.push_back(long(m_current - m_bufferBegin));
  }
};

// The line has 600 characters with its line feed: a full piece of 511, then the remaining 89.
TEST(LogStream, LineLongerThan511IsPrintedInPieces) {
  RecordingLog log;
  std::string line(599, 'p');
  line += '\n';
  ::testing::internal::CaptureStdout();
  log.write(line.c_str());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), line);
  EXPECT_EQ(log.pieces, (std::vector<long>{511, 89}));
}

// "cd" is held back until the second write brings its line feed, then both come out together.
TEST(LogStream, TextAfterTheLastLineFeedWaitsForTheNext) {
  RecordingLog log;
  ::testing::internal::CaptureStdout();
  log.write("ab\ncd");
  std::string first = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(first, "ab\n");
  ::testing::internal::CaptureStdout();
  log.write("\n");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "cd\n");
}

TEST(LogStream, LogFileIsRecreatedAndStartsWithItsCreationLine) {
  const test_scratch::Folder folder("ozm_log");
  std::string path = folder.file("stream.txt");
  // The stale line must not survive: naming the log file starts it anew with the creation line.
  ozm_WriteFile(path.c_str(), "stale\n", 6);
  ozm_Log log;
  ::testing::internal::CaptureStdout();
  log.setLogFileName(path.c_str());
  log.write("frame 1\n");
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(readFile(path), "Log file has been created\nframe 1\n");
}

TEST(LogStream, CustomOutputReplacesTheStandardStreamUntilCleared) {
  RecordingLog custom;
  EXPECT_EQ(&ozm_Log::getLogOutput(), &ozm_Log::getStandardLogOutput());
  ozm_Log::setCustomLogOutput(&custom);
  EXPECT_EQ(&ozm_Log::getLogOutput(), &custom);
  // The custom output is a local object, so it must be cleared before the test returns or the log
  // would keep a dangling pointer.
  ozm_Log::setCustomLogOutput(nullptr);
  EXPECT_EQ(&ozm_Log::getLogOutput(), &ozm_Log::getStandardLogOutput());
}

TEST(LogVersion, IsTheRuntimeLayersVersionText) { EXPECT_STREQ(kw_ozm_getVersion(), "1.33.003"); }

TEST(LogSprintf, FormatsIntoTheCallersBuffer) {
  char buffer[32];
  // The result leaves out the NUL, so the buffer needs one byte more than the returned 6.
  EXPECT_EQ(ozm_sprintf(buffer, "%s-%03d", "id", 7), 6);
  EXPECT_STREQ(buffer, "id-007");
}

}  // namespace
