/*
 * Checks the log helpers in two ways: by capturing the standard streams around one log call, and
 * by reading the guard's nesting depth. A capture has to begin before the call and is taken back
 * right after it, so the compared text holds that call's output alone. The depth tests ask
 * LogGuard::depthOf for a thread id while guards open and close in nested scopes.
 */
#include "tressik_Log.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>

namespace {

using tressik::log_e;
using tressik::log_i;
using tressik::LogGuard;
using tressik::tressik_log;

TEST(LogI, PrintsTimePrefixTextAndNewline) {
  ::testing::internal::CaptureStdout();
  log_i("loaded %d assets", 3);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(std::regex_match(out, std::regex("[0-9]+ - loaded 3 assets\n"))) << out;
}

TEST(LogE, PrefixGoesToStandardOutputAndTextToStandardError) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  log_e("bad %s", "file");
  std::string out = ::testing::internal::GetCapturedStdout();
  std::string err = ::testing::internal::GetCapturedStderr();
  // regex_match must cover the whole string, so this pattern also proves that log_e ends its
  // prefix without a newline.
  EXPECT_TRUE(std::regex_match(out, std::regex("[0-9]+ - "))) << out;
  EXPECT_EQ(err, "bad file");
}

TEST(TressikLog, PrintsNothingEvenForLongText) {
  std::string text(3000, 'l');
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  tressik_log("%s", text.c_str());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(LogGuard, DepthIsKeptPerThread) {
  // A new thread has no guards yet, so the depth runs -1, 0, 1 and back to -1.
  std::thread([] {
    auto self = std::this_thread::get_id();
    EXPECT_EQ(LogGuard::depthOf(self), -1);
    {
      LogGuard outer("outer");
      EXPECT_EQ(LogGuard::depthOf(self), 0);
      {
        LogGuard inner("inner");
        EXPECT_STREQ(inner.name(), "inner");
        EXPECT_EQ(LogGuard::depthOf(self), 1);
      }
    }
    EXPECT_EQ(LogGuard::depthOf(self), -1);
    LogGuard again("again");
    EXPECT_EQ(LogGuard::depthOf(self), 0);
  }).join();
}

TEST(LogGuard, ThreadsDoNotShareDepth) {
  LogGuard mine("main");
  int32_t mainDepth = LogGuard::depthOf(std::this_thread::get_id());
  std::thread([] {
    LogGuard other("worker");
    EXPECT_EQ(LogGuard::depthOf(std::this_thread::get_id()), 0);
  }).join();
  EXPECT_EQ(LogGuard::depthOf(std::this_thread::get_id()), mainDepth);
}

}  // namespace
