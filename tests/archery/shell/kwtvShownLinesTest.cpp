#include "kwtvShownLines.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// What a frame says: its number, 0 for nothing.
struct Said {
  int frame = 0;
  bool empty() const { return frame == 0; }
};

class ShownLines : public ::testing::Test {
 protected:
  // Makes frame n, saying its number when `says`.
  void make(int n, bool says = true) {
    shown.made(Said{says ? n : 0}, [this](const Said& said) { written.push_back(said.frame); });
  }
  void present() {
    shown.presented([this](const Said& said) { written.push_back(said.frame); });
  }

  kwtvShownLines<Said> shown;
  std::vector<int> written;
};

TEST_F(ShownLines, AFramesLinesAreWrittenOnceTheFrameAfterItHasBeenPresented) {
  make(1);
  EXPECT_TRUE(shown.waiting());
  present();
  EXPECT_EQ(written, std::vector<int>{}) << "presented, but maybe not yet on the screen";
  EXPECT_TRUE(shown.waiting());
  make(2, false);
  EXPECT_EQ(written, std::vector<int>{}) << "the frame after it is made, not yet presented";
  present();
  EXPECT_EQ(written, std::vector<int>{1});
  EXPECT_FALSE(shown.waiting()) << "the last frame says nothing";
  present();
  EXPECT_EQ(written, std::vector<int>{1}) << "written once";
}

// Making a frame tells that the one before it has been presented: without
// a word in between, every line still comes out in order, each once the
// frame after its own has been presented, and none is lost.
TEST_F(ShownLines, FramesMadeWithoutAWordOfPresentingWriteEachLineTwoFramesLater) {
  for (int n = 1; n <= 40; ++n) {
    make(n, n % 3 != 0);
    std::vector<int> expected;
    for (int m = 1; m <= n - 2; ++m)
      if (m % 3 != 0) expected.push_back(m);
    ASSERT_EQ(written, expected) << "after frame " << n;
  }
  present();
  EXPECT_EQ(written.back(), 38) << "frame 39 says nothing; 40 is on the screen only after 41";
  EXPECT_TRUE(shown.waiting());
  make(41, false);
  present();
  EXPECT_EQ(written.back(), 40);
  EXPECT_FALSE(shown.waiting());
}

TEST_F(ShownLines, NothingWaitsBeforeAFrameOrForAFrameThatSaysNothing) {
  EXPECT_FALSE(shown.waiting());
  present();
  make(1, false);
  EXPECT_FALSE(shown.waiting());
  present();
  EXPECT_EQ(written, std::vector<int>{});
}

}  // namespace
