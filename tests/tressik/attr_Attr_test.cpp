// Observable attributes: values pushed down chains of followers and pulled
// up from their heads, links undone by reconnecting and by destruction,
// moves that keep the links, integer attributes with their text, and the
// latch that follows a button's presses.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "attr_Attr.h"
#include "attr_Text.h"
#include "controls_Button.h"
#include "menu_PressedAdapterAttr.h"

namespace {

using attr::Attr;
using attr::BaseAttr;
using attr::connect;
using attr::connectSignal;
using controls::Button;

// What a case did and saw, as text: the on-change calls in order, then the
// values read at the end.
struct Trace {
  std::string log;
  // The space follows each entry, the last one too, which is why the expected texts end in a
  // space.
  void note(const std::string& s) { log += s + " "; }
};

// One row of the table: run builds its own attributes, acts on them and writes to the trace, and
// expected is the complete log that must result.
struct AttrCase {
  const char* name;
  std::function<void(Trace&)> run;
  const char* expected;
};

void PrintTo(const AttrCase& c, std::ostream* os) { *os << c.name; }

class AttributeTable : public testing::TestWithParam<AttrCase> {};

TEST_P(AttributeTable, BehavesAsTheCaseSays) {
  // A fresh trace for each case, so no case sees another's entries.
  Trace trace;
  GetParam().run(trace);
  EXPECT_EQ(trace.log, GetParam().expected);
}

// A button without scene or clips: its state is the only thing used.
struct PlainButton : controls::ButtonBase {};

INSTANTIATE_TEST_SUITE_P(Cases, AttributeTable,
                         testing::Values(
                             // Each attribute's onChange runs after its followers have the
                             // value, so the end of the chain reacts first.
                             AttrCase{"ChainCarriesTheValueAndCallsInOrder",
                                      [](Trace& t) {
                                        // The links form a chain a, b, c. Setting a to 5 passes
                                        // the value to b, which passes it to c before running its
                                        // own onChange, so C=5 is logged ahead of B=5.
                                        Attr<int> a, b, c;
                                        b.onChange = [&] { t.note("B=" + std::to_string(b.value)); };
                                        c.onChange = [&] { t.note("C=" + std::to_string(c.value)); };
                                        connect(a, b);
                                        connect(b, c);
                                        a.setValue(5);
                                        t.note("b" + std::to_string(b.getValue()) + " c" +
                                               std::to_string(c.getValue()));
                                      },
                                      "C=5 B=5 b5 c5 "},
                             AttrCase{"ReconnectingLeavesTheOldSource",
                                      [](Trace& t) {
                                        Attr<int> a, b, d;
                                        b.onChange = [&] { t.note("B=" + std::to_string(b.value)); };
                                        connect(a, b);
                                        // A follower has one source at a time, so this second
                                        // connect takes b out of a's followers. Setting a to 7
                                        // therefore logs nothing, and the 9 from d is the first
                                        // change b sees.
                                        connect(d, b);
                                        a.setValue(7);
                                        t.note("followersOfA=" + std::to_string(a.dependants.size()));
                                        d.setValue(9);
                                      },
                                      "followersOfA=0 B=9 "},
                             AttrCase{"DestroyedSourceLeavesItsLastValue",
                                      [](Trace& t) {
                                        Attr<int> b;
                                        {
                                          // The inner scope ends a's life while b is still linked
                                          // to it. The destructor has to cut the link, or the
                                          // getValue below would pull from a dead source; b keeps
                                          // the 3 it was given.
                                          Attr<int> a;
                                          connect(a, b);
                                          a.setValue(3);
                                        }
                                        t.note("connected=" + std::to_string(b.isConnected()) + " b" +
                                               std::to_string(b.getValue()));
                                      },
                                      "connected=0 b3 "},
                             AttrCase{"ReadRightAfterConnectPullsTheSource",
                                      [](Trace& t) {
                                        Attr<int> a(11), b(4);
                                        connect(a, b);
                                        // Connecting pushes nothing, so b still holds its own 4.
                                        // The field is read before getValue, since that call is
                                        // the one that fetches 11 from the source.
                                        const int cached = b.value;
                                        const int read = b.getValue();
                                        t.note("cached" + std::to_string(cached) + " read" + std::to_string(read));
                                      },
                                      "cached4 read11 "},
                             AttrCase{"PressedAdapterLatchesTheFirstPress",
                                      [](Trace& t) {
                                        PlainButton button;
                                        menu::PressedAdapterAttr pressed;
                                        pressed.onChange = [&] { t.note("pressed"); };
                                        // The adapter follows the button's state. The finished
                                        // press sends Pressed and is latched; the reset sends
                                        // NotPressed, which the adapter ignores, so the button
                                        // ends at 0 and the adapter at 1 with one onChange call.
                                        connect(button.state, pressed);
                                        button.press();
                                        button.update(0);  // the empty press clip ends at once
                                        button.reset();
                                        t.note("button" + std::to_string(button.state.getValue()) + " adapter" +
                                               std::to_string(pressed.getValue()));
                                      },
                                      "pressed button0 adapter1 "}),
                         [](const testing::TestParamInfo<AttrCase>& info) { return std::string(info.param.name); });

TEST(Attr, ValueSetOnAFollowerIsOverwrittenByTheNextRead) {
  Attr<std::string> a("x"), b;
  connect(a, b);
  // A follower may be set directly, but the value lasts only until the next getValue, which goes
  // to the source again. Reading the value field does not pull, hence "y" first and "x" after.
  b.setValue("y");
  EXPECT_EQ(b.value, "y");
  EXPECT_EQ(b.getValue(), "x");
}

TEST(Attr, OnGetRunsBeforeTheValueIsRead) {
  Attr<int> source, follower;
  int computed = 0;
  // Reading the follower reaches up to the source and runs its onGet each time, so the two reads
  // compute 10 and then 20. Nothing is cached between reads.
  source.onGet = [&] { source.value = ++computed * 10; };
  connect(source, follower);
  EXPECT_EQ(follower.getValue(), 10);
  EXPECT_EQ(follower.getValue(), 20);
}

TEST(Attr, OnChangeRunsAfterTheFollowersHaveTheValue) {
  Attr<int> a, b;
  connect(a, b);
  // Starts at a value that is never pushed, so a callback that did not run would show as -1.
  int seenByA = -1;
  a.onChange = [&] { seenByA = b.value; };
  a.setValue(8);
  EXPECT_EQ(seenByA, 8);
}

// The source holds links to its followers, so a dying follower must remove its own link or the
// next push would go through a stale one.
TEST(Attr, DestroyingAFollowerRemovesItFromItsSource) {
  Attr<int> a;
  {
    Attr<int> b;
    connect(a, b);
    EXPECT_EQ(a.dependants.size(), 1u);
  }
  EXPECT_TRUE(a.dependants.empty());
  a.setValue(1);  // reaches nobody, touches nothing freed
}

TEST(Attr, FollowerThatLeavesDuringThePushIsSkipped) {
  Attr<int> a, other;
  // On the heap, like doomed below, so that followers can be handled through pointers; c sits
  // between them in connection order and must still get its value.
  auto b = std::make_unique<Attr<int>>();
  Attr<int> c;
  connect(a, *b);
  connect(a, c);
  // The first follower's reaction destroys the second... and itself leaves.
  std::unique_ptr<Attr<int>> doomed = std::make_unique<Attr<int>>();
  connect(a, *doomed);
  // Changes a's follower list while a is still walking it: doomed is destroyed and b moves over to
  // another source. The walk has to cope with both removals and still deliver 4 to c, which ends
  // as the one follower left.
  b->onChange = [&] {
    doomed.reset();
    connect(other, *b);
  };
  a.setValue(4);
  EXPECT_EQ(c.value, 4);
  EXPECT_EQ(a.dependants.size(), 1u);
}

TEST(Signal, FollowersRunInConnectionOrderWithoutValuesAndLeaveOnDisconnect) {
  // A bare signal source without a value. Signalling runs the followers' onChange but copies
  // nothing, so first keeps its 3.
  BaseAttr key;
  Attr<int> first(3);
  BaseAttr second;
  std::vector<int> ran;
  first.onChange = [&] { ran.push_back(1); };
  second.onChange = [&] {
    ran.push_back(2);
    // A follower that leaves during the walk is not run again.
    first.disconnect();
  };
  connectSignal(key, first);
  connectSignal(key, second);
  key.signalDependants();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_EQ(first.value, 3);
  EXPECT_FALSE(first.isConnected());
  EXPECT_EQ(key.dependants.size(), 1u);
  second.disconnect();
  // Disconnecting an attribute that has no source does nothing, so repeating the call is allowed.
  second.disconnect();
  EXPECT_TRUE(key.dependants.empty());
  ran.clear();
  key.signalDependants();
  EXPECT_TRUE(ran.empty());
}

TEST(Attr, MoveKeepsTheLinksOfBothDirections) {
  Attr<int> source, follower;
  Attr<int> moved;
  {
    // Linked on both sides: it follows source and is followed by follower. After the move it is
    // destroyed at the end of the scope, and its destructor must not break the links that moved
    // on.
    Attr<int> middle;
    connect(source, middle);
    connect(middle, follower);
    moved = std::move(middle);
  }
  source.setValue(6);
  EXPECT_EQ(moved.value, 6);
  EXPECT_EQ(follower.value, 6);
  // The link itself must name the new address. If it still named middle, the follower's next read
  // would go to a destroyed object.
  EXPECT_EQ(follower.connection->source, &moved);
}

TEST(Attr, StringsReachEachFollowerAsTheirOwnCopy) {
  Attr<std::string> a;
  Attr<std::string> b, c;
  connect(a, b);
  connect(a, c);
  // b alters its value in the middle of the push, before c is checked. Were the text shared or
  // passed on from b, c would read "go!" as well.
  b.onChange = [&] { b.value += "!"; };
  a.setValue("go");
  EXPECT_EQ(b.value, "go!");
  EXPECT_EQ(c.value, "go");
}

TEST(AttrToString, TextFollowsTheNumberBeforeTheValueChanges) {
  AttrToString<int> score;
  Attr<std::string> label;
  connect(score.text, label);
  std::string textWhenValueChanged;
  // Records what the label shows at the moment the number reports its change. The text has to be
  // pushed first, so that a reaction to the number finds the matching text.
  score.onChange = [&] { textWhenValueChanged = label.value; };
  // The text is filled in at construction: an untouched number already reads "0" rather than
  // empty.
  EXPECT_EQ(score.text.value, encode_utf16("0"));
  score.setValue(-42);
  EXPECT_EQ(label.value, encode_utf16("-42"));
  EXPECT_EQ(textWhenValueChanged, encode_utf16("-42"));
  EXPECT_EQ(score.getValue(), -42);
}

TEST(AttrToString, BooleansAreZeroOrOne) {
  AttrToString<bool> flag;
  flag.setValue(true);
  EXPECT_EQ(flag.text.value, encode_utf16("1"));
  flag.setValue(false);
  EXPECT_EQ(flag.text.value, encode_utf16("0"));
}

// Two presses with a release between them give two changes. The release is dropped, yet the second
// press counts although the adapter already holds Pressed, so the adapter does not filter out
// equal values.
TEST(PressedAdapterAttr, IgnoresZeroAndPassesEachPressOnAsOne) {
  Attr<Button::State> buttonState;
  menu::PressedAdapterAttr pressed;
  Attr<Button::State> follower;
  connect(buttonState, pressed);
  connect(pressed, follower);
  int changes = 0;
  pressed.onChange = [&] { ++changes; };
  buttonState.setValue(Button::NotPressed);
  EXPECT_EQ(changes, 0);
  buttonState.setValue(Button::Pressed);
  buttonState.setValue(Button::NotPressed);
  buttonState.setValue(Button::Pressed);
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(follower.value, Button::Pressed);
}

}  // namespace
