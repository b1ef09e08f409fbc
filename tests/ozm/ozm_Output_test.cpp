/*
 * Drives ozm_Output through Recorder, a subclass that lends the stream a 16-byte buffer and moves
 * drained bytes into a string. Tests write first and then read through all(), which drains what is
 * still buffered, so text alone may lack the tail. The two counters tell which hook the base class
 * called and how often.
 */
#include "ozm_Output.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A stream over a small buffer that records every flush and overflow.
class Recorder : public ozm_Output {
 public:
  explicit Recorder(bool canDrain = true) : m_canDrain(canDrain) {
    m_bufferBegin = m_current = m_buffer;
    m_bufferEnd = m_buffer + sizeof(m_buffer);
  }
  void flush() override {
    ++flushes;
    drain();
  }
  void overflow() override {
    ++overflows;
    // Without draining, m_current stays at the end of the buffer, so the writer finds no room
    // after the call.
    if (m_canDrain) drain();
  }
  std::string all() {
    drain();
    return text;
  }
  void setFlushChar(char c) { m_flushChar = c; }

  std::string text;
  int flushes = 0;
  int overflows = 0;

 private:
  void drain() {
    text.append(m_bufferBegin, size_t(m_current - m_bufferBegin));
    // Rewinding gives the next write the full 16 bytes again.
    m_current = m_bufferBegin;
  }
  char m_buffer[16];
  bool m_canDrain;
};

TEST(Output, WriteSeparatorWrites64Characters) {
  Recorder out;
  out.writeSeparator();
  EXPECT_EQ(out.all(), std::string(63, '-') + "\n");
}

TEST(Output, PrintfCutsAt509CharactersAndReturnsTheLength) {
  Recorder out;
  std::string text(700, 'z');
  EXPECT_EQ(out.printf("%s", text.c_str()), 509);
  EXPECT_EQ(out.all(), std::string(509, 'z'));
  Recorder small;
  EXPECT_EQ(small.printf("%d-%s", 12, "ab"), 5);
  EXPECT_EQ(small.all(), "12-ab");
}

TEST(Output, FlushCharacterFlushesAndZeroDisablesIt) {
  Recorder out;
  out.write("a\nb\n");
  EXPECT_EQ(out.flushes, 2);
  Recorder quiet;
  quiet.setFlushChar('\0');
  quiet.write("a\nb\n");
  EXPECT_EQ(quiet.flushes, 0);
  EXPECT_EQ(quiet.all(), "a\nb\n");
}

TEST(Output, CountedWriteStopsAfterLength) {
  Recorder out;
  out.write("abcdef", 3);
  out.write(nullptr);
  out.write(nullptr, 4);
  EXPECT_EQ(out.all(), "abc");
}

TEST(Output, FullBufferOverflowsAndContinues) {
  Recorder out;
  std::string text(40, 'x');
  out.write(text.c_str());
  EXPECT_EQ(out.overflows, 2);  // after 16 and 32 characters; the last 8 wait in the buffer
  EXPECT_EQ(out.all(), text);
}

TEST(Output, OverflowThatCannotMakeRoomDropsTheRest) {
  Recorder out(false);
  out.write("0123456789abcdefXYZ");
  // Sixteen of the 19 characters fit; a second call here would mean the writer kept retrying for
  // XYZ.
  EXPECT_EQ(out.overflows, 1);
  EXPECT_EQ(out.all(), "0123456789abcdef");
}

}  // namespace
