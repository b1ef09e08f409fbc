// The event ring and the hit text the two programs' analytics clients share.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "analytics_Hit.h"

namespace analytics {
namespace {

// The ampersand goes in front of every pair but the first, so the text neither starts nor ends
// with one.
TEST(Params, JoinsPairsWithAnAmpersandAsTheyAre) {
  char buffer[64];
  Params params(buffer, sizeof buffer);
  params.add("v", "1");
  params.add("t", "event");
  EXPECT_STREQ(buffer, "v=1&t=event");
  EXPECT_TRUE(params.complete);
}

// One buffer size, counting the terminating zero, with the text that must be left in it and
// whether all three pairs fitted.
struct BoundCase {
  size_t size;
  const char* text;
  bool complete;
};

class ParamsBound : public testing::TestWithParam<BoundCase> {};

// "v=1&t=event" is 11 characters and its zero: a buffer of 12 holds it,
// one of 11 keeps only what fitted before.
TEST_P(ParamsBound, StopsAtTheBufferAndMarksTheHitIncomplete) {
  // The filler makes a missing terminator visible: with 3 bytes not even "v=1" and its zero fit,
  // so the empty result needs a zero written over the first '#'.
  std::string storage(GetParam().size, '#');
  Params params(storage.data(), storage.size());
  params.add("v", "1");
  params.add("t", "event");
  params.add("ec", "later");
  EXPECT_STREQ(storage.c_str(), GetParam().text);
  EXPECT_EQ(params.complete, GetParam().complete);
}

// The sizes sit on both sides of each edge. The third pair adds 9 characters to 11, so all three
// need 20 and a zero: 21 passes and 20 loses the pair. The first pair alone needs 4.
INSTANTIATE_TEST_SUITE_P(Table, ParamsBound,
                         testing::Values(BoundCase{21, "v=1&t=event&ec=later", true},
                                         BoundCase{20, "v=1&t=event", false}, BoundCase{12, "v=1&t=event", false},
                                         BoundCase{11, "v=1", false}, BoundCase{4, "v=1", false},
                                         BoundCase{3, "", false}));

TEST(EventRing, KeepsNineWaitingEventsAndDropsTheTenth) {
  EventRing ring;
  // Nothing is taken while the ten go in, so the last finds the ring full and is the one lost; the
  // oldest is not overwritten.
  for (int i = 0; i < 10; ++i) ring.event("ui", ("action" + std::to_string(i)).c_str(), "timestamp", i);
  EventRing::Event event;
  std::vector<std::string> taken;
  while (ring.take(event)) taken.push_back(event.action);
  // Stops the test here on a wrong count, since front and back need a vector that is not empty.
  ASSERT_EQ(taken.size(), 9u);
  EXPECT_EQ(taken.front(), "action0");
  EXPECT_EQ(taken.back(), "action8");
}

TEST(EventRing, CutsLongTextsToTheirFields) {
  EventRing ring;
  const std::string longText(1000, 'x');
  ring.event(longText.c_str(), longText.c_str(), longText.c_str(), 7);
  EventRing::Event event;
  ASSERT_TRUE(ring.take(event));
  // The lengths leave out the terminating zero, which the cut text must still have for these
  // conversions to end.
  EXPECT_EQ(std::string(event.category).size(), 150u);
  EXPECT_EQ(std::string(event.action).size(), 500u);
  EXPECT_EQ(std::string(event.label).size(), 500u);
  EXPECT_EQ(event.value, 7u);
  EXPECT_FALSE(ring.take(event));
}

TEST(ClientId, IsThirtySixHexDigitsAndDashes) {
  char id[37];
  generate_guid_str(id);
  const std::string text(id);
  ASSERT_EQ(text.size(), 36u);
  for (size_t i = 0; i < text.size(); ++i) {
    // The dashes split the 32 digits into groups of 8, 4, 4, 4 and 12. The cast below keeps a
    // negative char out of isxdigit, where it would be undefined.
    if (i == 8 || i == 13 || i == 18 || i == 23)
      EXPECT_EQ(text[i], '-');
    else
      EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(text[i]))) << text;
  }
}

}  // namespace
}  // namespace analytics
