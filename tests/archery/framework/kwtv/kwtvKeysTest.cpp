/*
 * Checks the key lookups: a TV code becomes a MIDP key code, which then gives a game action, a key
 * state bit and a name. Tests also look at the pending com_Exception, since some failed lookups
 * raise one while others just answer 0.
 */
#include "kwtv/kwtvKeys.h"

#include <gtest/gtest.h>

#include "FrameworkTest.h"

namespace {

struct TvKeyCase {
  int32_t tvCode;
  int32_t midpCode;
  int32_t gameAction;
  // For the actions 1 to 8 in the rows this is 1 shifted left by the action, so action 6 gives 64;
  // the soft key and the digits have 0.
  int32_t stateBit;
  const char16_t* name;
};

class TvKeys : public FrameworkTest, public ::testing::WithParamInterface<TvKeyCase> {};

TEST_P(TvKeys, MapToMidpCodeActionBitAndName) {
  const TvKeyCase& c = GetParam();
  const int32_t code = kwtvKeys::fromTvCode(c.tvCode);
  EXPECT_EQ(code, c.midpCode);
  EXPECT_EQ(kwtvKeys::getGameAction(code), c.gameAction);
  EXPECT_EQ(kwtvKeys::getKeyStateBit(code), c.stateBit);
  com_Ref<mid_String> name;
  kwtvKeys::getKeyName(name.slot(), code);
  EXPECT_EQ(toU16(name.get()), c.name);
  EXPECT_EQ(com_Exception::getPending(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TvKeys,
    ::testing::Values(TvKeyCase{103, -509, 1, 2, u"PDK_UP_K"}, TvKeyCase{108, -510, 6, 64, u"PDK_DOWN_K"},
                      TvKeyCase{105, -511, 2, 4, u"PDK_LEFT_K"}, TvKeyCase{106, -512, 5, 32, u"PDK_RIGHT_K"},
                      TvKeyCase{28, -513, 8, 256, u"PDK_CENTER_K"}, TvKeyCase{412, -507, 0, 0, u"PDK_SOFT2_K"},
                      TvKeyCase{11, 48, 48, 0, u"PDK_0_K"}, TvKeyCase{2, 49, 49, 0, u"PDK_1_K"},
                      TvKeyCase{10, 57, 57, 0, u"PDK_9_K"}));

using KeyTable = FrameworkTest;

TEST_F(KeyTable, TvCodeWithoutARowGivesZero) {
  EXPECT_EQ(kwtvKeys::fromTvCode(30), 0);
  EXPECT_EQ(kwtvKeys::fromTvCode(821), 0);
  EXPECT_EQ(com_Exception::getPending(), nullptr);
}

TEST_F(KeyTable, GameActionResolvesToItsFirstRow) {
  EXPECT_EQ(kwtvKeys::getKeyCode(8), -513);
  // Key code -507 has action 0 as well, but -506 is the first row with it.
  EXPECT_EQ(kwtvKeys::getKeyCode(0), -506);
  EXPECT_EQ(kwtvKeys::getGameAction(50), 50);
  EXPECT_EQ(com_Exception::getPending(), nullptr);
}

TEST_F(KeyTable, UnknownGameActionRaisesIllegalArgument) {
  EXPECT_EQ(kwtvKeys::getKeyCode(3), 0);
  EXPECT_EQ(pendingName(), "java/lang/IllegalArgumentException");
}

TEST_F(KeyTable, UnknownKeyCodeRaisesForActionAndNameButNotForTheBit) {
  EXPECT_EQ(kwtvKeys::getKeyStateBit(7), 0);
  EXPECT_EQ(com_Exception::getPending(), nullptr);
  EXPECT_EQ(kwtvKeys::getGameAction(7), 0);
  EXPECT_EQ(pendingName(), "java/lang/IllegalArgumentException");
  com_Exception::clear();
  com_Ref<mid_String> name;
  // Fills the slot beforehand, so the check below proves that a failed lookup empties it.
  mid_String::create(name.slot(), "stale");
  kwtvKeys::getKeyName(name.slot(), 7);
  EXPECT_FALSE(name);
  EXPECT_EQ(pendingName(), "java/lang/IllegalArgumentException");
}

}  // namespace
