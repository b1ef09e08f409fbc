/*
 * Checks the random generator against fixed values and against its own raw bits. Several tests run
 * two generators from the same seed in step: one makes the finished value, the other supplies the
 * bits from which the test rebuilds it.
 */
#include "midp/mid_Random.h"

#include <gtest/gtest.h>

#include "FrameworkTest.h"

namespace {

using Random = FrameworkTest;

TEST_F(Random, SeedZeroGivesTheProfilesFirstValues) {
  com_Ref<mid_Random> random(new mid_Random(int64_t{0}));
  // This is also the first nextInt of java.util.Random for seed 0.
  EXPECT_EQ(random->nextInt(), -1155484576);
  com_Ref<mid_Random> bounded(new mid_Random(int64_t{0}));
  EXPECT_EQ(bounded->nextInt(10), 0);
}

TEST_F(Random, SetSeedRestartsTheSequence) {
  com_Ref<mid_Random> random(new mid_Random(int64_t{42}));
  const int32_t first = random->nextInt();
  const int32_t second = random->nextInt();
  random->setSeed(42);
  EXPECT_EQ(random->nextInt(), first);
  EXPECT_EQ(random->nextInt(), second);
  random->setSeed(0);
  EXPECT_EQ(random->nextInt(), -1155484576);
}

TEST_F(Random, NextIntOfZeroRaisesIllegalArgumentAndGivesMinusOne) {
  com_Ref<mid_Random> random(new mid_Random(int64_t{0}));
  EXPECT_EQ(random->nextInt(0), -1);
  EXPECT_EQ(pendingName(), "java/lang/IllegalArgumentException");
}

// 16 needs 4 bits, and shifting 31 bits right by 27 leaves the top 4.
TEST_F(Random, PowerOfTwoBoundTakesTheTopBitsOfNext31) {
  com_Ref<mid_Random> a(new mid_Random(int64_t{1234}));
  com_Ref<mid_Random> b(new mid_Random(int64_t{1234}));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(a->nextInt(16), b->next(31) >> 27);
}

TEST_F(Random, BoundedValuesStayInRange) {
  com_Ref<mid_Random> random(new mid_Random(int64_t{99}));
  for (int i = 0; i < 1000; ++i) {
    const int32_t v = random->nextInt(7);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 7);
  }
}

// A float takes 24 bits over 2^24, and a double takes 26 + 27 = 53 bits over 2^53. The draws from
// b sit in separate statements because their order decides the result.
TEST_F(Random, FloatAndDoubleAreBuiltFromTopBits) {
  com_Ref<mid_Random> a(new mid_Random(int64_t{7}));
  com_Ref<mid_Random> b(new mid_Random(int64_t{7}));
  EXPECT_EQ(a->nextFloat(), static_cast<float>(b->next(24)) / 16777216.0f);
  const int64_t high = b->next(26);
  const int64_t low = b->next(27);
  EXPECT_EQ(a->nextDouble(), static_cast<double>((high << 27) + low) / 9007199254740992.0);
  const int64_t h = b->next(32);
  const int64_t l = b->next(32);
  // The low half is added as a signed number, so a negative one lowers the high half by one.
  EXPECT_EQ(a->nextLong(), static_cast<int64_t>(static_cast<uint64_t>(h) << 32) + l);
}

}  // namespace
