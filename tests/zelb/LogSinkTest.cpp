/*
 * Checks how LogSink marks the lines it writes to a stdio stream with a prefix for their kind. The
 * fixture gives each test a fresh temporary file, and the tests compare its whole content after
 * one or more writes.
 */
#include "LogSink.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

using zelb::LogSink;

namespace {

class LogSinkOutput : public ::testing::Test {
 protected:
  void SetUp() override { file = std::tmpfile(); }
  void TearDown() override { std::fclose(file); }
  std::string written() {
    // A stdio stream may not go from writing to reading without a flush or a seek in between.
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file)) > 0) text.append(buf, n);
    return text;
  }
  std::FILE* file = nullptr;
};

TEST_F(LogSinkOutput, PrefixesEachLineByKind) {
  LogSink sink(file);
  sink.write(LogSink::Kind::Debug, "one\ntwo\n");
  sink.write(LogSink::Kind::Raw, "three\n");
  EXPECT_EQ("[zelb:dbg] one\n[zelb:dbg] two\n[zelb:raw] three\n", written());
}

TEST_F(LogSinkOutput, JoinsPiecesOfOneLineUnderOnePrefix) {
  LogSink sink(file);
  sink.write(LogSink::Kind::Raw, "[kw_qv]");
  sink.write(LogSink::Kind::Raw, "engine line\n");
  EXPECT_EQ("[zelb:raw] [kw_qv]engine line\n", written());
}

TEST_F(LogSinkOutput, EndsAnOpenLineWhenTheKindChanges) {
  LogSink sink(file);
  sink.write(LogSink::Kind::Raw, "partial");
  sink.write(LogSink::Kind::Debug, "debug\n");
  // The sink adds the newline after "partial" itself, so the debug text starts on a line of its
  // own.
  EXPECT_EQ("[zelb:raw] partial\n[zelb:dbg] debug\n", written());
}

TEST_F(LogSinkOutput, KeepsPercentSignsOfRawText) {
  LogSink sink(file);
  sink.write(LogSink::Kind::Raw, "100%s %d\n");
  EXPECT_EQ("[zelb:raw] 100%s %d\n", written());
}

}  // namespace
