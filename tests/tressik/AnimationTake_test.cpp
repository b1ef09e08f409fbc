// Animation clips: the clock of one clip (forward, backward, looping, held),
// queues of clips that hand the time left over from one clip to the next,
// the take's lookup by name and the clip-file reader.
#include <gtest/gtest.h>

#include <climits>
#include <sstream>
#include <string>
#include <vector>

#include "AnimationTake.h"

namespace {

// Clips are built by hand or read from text, then stepped through time in milliseconds. One group
// of tests drives a single AnimationClipTime or a queue of clips with frame steps and checks where
// playback stands. The other looks up clips and takes by name and feeds the two line readers from
// string streams. Two rules link them: a negative length plays backward from start, and a missing
// name gives an empty clip, whose zero length ends at once when played.
AnimationClipParams clip(int32_t start, int32_t length, bool loop = false) {
  AnimationClipParams c;
  c.start = start;
  c.length = length;
  c.loop = loop;
  return c;
}

// A queue of clips, a list of frame steps, and what the queue shows after
// them.
struct QueueCase {
  // The case needs at least one clip, since the test starts the queue with the first. The position
  // is on the clips' common timeline, start included, not the time since the clip began. A
  // finished queue has a clipIndex one past its last clip.
  const char* name;
  std::vector<AnimationClipParams> clips;
  std::vector<int32_t> steps;
  int32_t clipIndex;
  int32_t position;
  bool finished;
};

// GoogleTest finds this function through the type's namespace and prints the case's name in place
// of its raw bytes.
void PrintTo(const QueueCase& c, std::ostream* os) { *os << c.name; }

class ClipPlayback : public testing::TestWithParam<QueueCase> {};

TEST_P(ClipPlayback, EndsWhereTheCaseSays) {
  const QueueCase& c = GetParam();
  AnimationClipTimeQueue queue;
  queue.start(c.clips.front());
  for (size_t i = 1; i < c.clips.size(); ++i) queue.append(c.clips[i]);
  for (int32_t dt : c.steps) queue.advance(dt);
  EXPECT_EQ(queue.clipIndex, c.clipIndex);
  EXPECT_EQ(queue.position(), c.position);
  EXPECT_EQ(queue.finished, c.finished);
}

// In the single loop case the steps add up to 1001119 ms, and the remainder by 100 is 19, so the
// position is 219. In the last case 10 ms use up the first clip exactly; the next 130 ms wrap
// twice around 50 and leave 30, and a looping clip does not hand over to a successor.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClipPlayback,
    testing::Values(
        // 100 + 50 + 30 ms of clips in one 190 ms frame: the fourth clip
        // is 10 ms in.
        QueueCase{"OverflowCarriedAcrossShortClipsInOneLongFrame",
                  {clip(0, 100), clip(1000, 50), clip(2000, 30), clip(3000, 200)},
                  {190},
                  3,
                  3010,
                  false},
        QueueCase{"LongFrameEndsTheWholeQueueAtTheLastClipsEnd", {clip(0, 100), clip(500, -50)}, {1000}, 2, 450, true},
        QueueCase{"LoopingSingleClipNeverFinishes", {clip(200, 100, true)}, {60, 60, 1000, 999999}, 0, 200 + 19, false},
        QueueCase{"LengthZeroClipEndsOnTheFirstUpdate", {clip(40, 0)}, {0}, 1, 40, true},
        QueueCase{"LoopingLengthZeroClipEndsInsteadOfDividingByZero", {clip(40, 0, true)}, {16}, 1, 40, true},
        QueueCase{"BackwardClipRunsDownFromItsStart", {clip(1000, -334)}, {100}, 0, 900, false},
        QueueCase{"LoopingClipInTheMiddleWrapsAndStaysCurrent",
                  {clip(0, 10), clip(100, 50, true)},
                  {10, 130},
                  1,
                  130,
                  false}),
    [](const testing::TestParamInfo<QueueCase>& info) { return std::string(info.param.name); });

TEST(ClipPlayback, StopAtEndEndsALoopingClipAtItsNextPass) {
  AnimationClipTime time(clip(0, 100, true));
  EXPECT_FALSE(time.advance(250));
  EXPECT_EQ(time.time, 50);
  // Set in mid-pass at 50 ms, it lets the pass run out: 50 + 70 goes 20 past the end, and that
  // rest is reported as overshoot.
  time.stopAtEnd = true;
  EXPECT_TRUE(time.advance(70));
  EXPECT_EQ(time.time, 100);
  EXPECT_EQ(time.overshoot, 20);
}

TEST(ClipPlayback, EndedClipHoldsItsEndAndReportsEachLaterStep) {
  AnimationClipTime time(clip(10, 100));
  EXPECT_TRUE(time.advance(130));
  EXPECT_EQ(time.position(), 110);
  EXPECT_EQ(time.overshoot, 30);
  EXPECT_TRUE(time.advance(16));
  EXPECT_EQ(time.position(), 110);
  // The overshoot is that of the latest step alone, 16 and not 30 + 16, so time already handed on
  // is not counted twice.
  EXPECT_EQ(time.overshoot, 16);
}

TEST(ClipPlayback, NumbersAtTheEndsOfTheRangeDoNotOverflow) {
  // The length's magnitude, 2147483648, is one more than int32_t can hold. The clip is thus still
  // running after INT32_MAX - 1, and its elapsed time, which counts up even when playing backward,
  // is held at INT32_MAX.
  AnimationClipTime time(clip(INT32_MAX, INT32_MIN));
  EXPECT_FALSE(time.advance(INT32_MAX - 1));
  EXPECT_EQ(time.position(), 1);
  EXPECT_TRUE(time.advance(INT32_MAX));
  EXPECT_EQ(time.time, INT32_MAX);
  AnimationClipTime forward(clip(INT32_MAX, 10));
  forward.advance(5);
  EXPECT_EQ(forward.position(), INT32_MAX);
}

TEST(AnimationTake, FirstEntryOfANameWinsAndAMissingNameIsAnEmptyClip) {
  AnimationTake take;
  take.add("hover", clip(333, 333));
  take.add("press", clip(666, -333));
  take.add("hover", clip(1, 1));
  EXPECT_EQ(take.getClip("hover").start, 333);
  EXPECT_EQ(take.getClip("press").length, -333);
  EXPECT_EQ(take.findClip("open"), nullptr);
  const AnimationClipParams missing = take.getClip("open");
  EXPECT_EQ(missing.start, 0);
  EXPECT_EQ(missing.length, 0);
  EXPECT_FALSE(missing.loop);
}

TEST(LoadAnimationTakeNoNames, OneClipALineBadFieldsCountAsZero) {
  // Reading a field that is no number ends the line's values: "5 x 1" gives 5, 0 and no loop,
  // although a 1 follows. Numbers out of range are held at the int32_t limits, and a loop field
  // other than 0 means true.
  std::istringstream file("0 333 0\r\n1000 -334 1\n\n  5 x 1\n99999999999 -99999999999 7\n");
  AnimationTake take;
  take.add("kept", clip(1, 2));
  loadAnimationTakeNoNames(file, take);
  // One clip was there before and five lines follow; the blank one counts too, as a zero clip, so
  // that clips keep the order of their lines.
  ASSERT_EQ(take.clips.size(), 6u);
  EXPECT_EQ(take.names.size(), 1u);
  const std::vector<std::vector<int64_t>> expected = {{1, 2, 0}, {0, 333, 0}, {1000, -334, 1},
                                                      {0, 0, 0}, {5, 0, 0},   {INT32_MAX, INT32_MIN, 1}};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(take.clips[i].start, expected[i][0]) << i;
    EXPECT_EQ(take.clips[i].length, expected[i][1]) << i;
    EXPECT_EQ(take.clips[i].loop, expected[i][2] != 0) << i;
  }
}

TEST(LoadAnimationTakeNamed, NameStartLengthLoopALineUntilALineWithoutAName) {
  // Spaces, tabs and a carriage return all separate fields. The blank line has no name and ends
  // the reading, so "after" is not added.
  std::istringstream file("open 0 333 0\r\n  hover\t333 333 1\npress 666 x\n\nafter 1 2 0\n");
  AnimationTake take;
  loadAnimationTakeNamed(file, take);
  ASSERT_EQ(take.names, (std::vector<std::string>{"open", "hover", "press"}));
  ASSERT_EQ(take.clips.size(), 3u);
  EXPECT_EQ(take.getClip("open").length, 333);
  EXPECT_TRUE(take.getClip("hover").loop);
  EXPECT_EQ(take.getClip("hover").start, 333);
  EXPECT_EQ(take.getClip("press").start, 666);
  EXPECT_EQ(take.getClip("press").length, 0);
  EXPECT_EQ(take.findClip("after"), nullptr);
}

TEST(AnimationTakes, FirstTakeOfANameWinsAndAMissingNameIsOneSharedEmptyTake) {
  AnimationTakes takes;
  takes.takes.resize(3);
  takes.takes[0].add("a", AnimationClipParams{1, 2, false});
  takes.takes[1].add("b", AnimationClipParams{3, 4, true});
  takes.takes[2].add("c", AnimationClipParams{5, 6, false});
  // Names match takes by index, so the second "first" belongs to takes[2] and is hidden by the
  // earlier one.
  takes.names = {"first", "second", "first"};
  EXPECT_EQ(&takes.getTake("first"), &takes.takes[0]);
  EXPECT_EQ(&takes.getTake("second"), &takes.takes[1]);
  const AnimationTake& none = takes.getTake("third");
  EXPECT_TRUE(none.names.empty());
  EXPECT_TRUE(none.clips.empty());
  // A different, temporary AnimationTakes returns the same address, so the empty take does not
  // live inside the object that was asked.
  EXPECT_EQ(&AnimationTakes().getTake("other"), &none);
}

TEST(AnimationClipName, AnEmptyClipIsNoClipWhateverItsGroup) {
  // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
  // inside the braces.
  EXPECT_TRUE((AnimationClipName{"left", ""}).empty());
  EXPECT_FALSE((AnimationClipName{"", "x"}).empty());
  EXPECT_EQ((AnimationClipName{"left", "x"}), (AnimationClipName{"left", "x"}));
  EXPECT_FALSE((AnimationClipName{"left", "x"}) == (AnimationClipName{"right", "x"}));
}

}  // namespace
