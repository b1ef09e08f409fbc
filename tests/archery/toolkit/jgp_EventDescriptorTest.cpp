/*
 * Checks how a named event calls its subscribers, above all when a handler subscribes or
 * unsubscribes in the middle of a firing. The tests fetch a descriptor by name, subscribe handlers
 * that append their names to the fixture's log, fire, and compare the log with the expected order.
 * Descriptors sit in a static registry, with the time tick cached beside it, so the fixture
 * empties both after a test; the two tests that use the name "Twice" would otherwise meet each
 * other's subscribers.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "FrameworkTest.h"
#include "jgp_EventDescriptor.h"
#include "midp/mid_String.h"

namespace {

using Strings = std::vector<std::string>;

// Logs its name when called, then runs its action (if any).
class Handler : public mid_Object, public jgp_EventHandler {
 public:
  // The log is borrowed and must outlive the handler; handlers that share one log show the order
  // of their calls.
  Handler(std::string n, Strings* l) : name(std::move(n)), log(l) {}
  static com_ClassInfo* getClassInfo() {
    return com_ClassInfo::define<Handler, mid_Object, jgp_EventHandler>("EventTestHandler");
  }
  com_ClassInfo* getClass() const override { return getClassInfo(); }
  void handleEvent(jgp_EventDescriptor* event, mid_Object* /*argument*/) override {
    log->push_back(name);
    if (action) action(event);
  }
  std::string name;
  Strings* log;
  std::function<void(jgp_EventDescriptor*)> action;
};

class EventTest : public FrameworkTest {
 protected:
  void TearDown() override {
    // clearAll leaves the cached time tick in place, as a test below shows, so
    // releaseTimeTickEvent has to drop it separately.
    jgp_EventDescriptor::clearAll();
    jgp_EventDescriptor::destroyRegistry();
    jgp_EventDescriptor::releaseTimeTickEvent();
    FrameworkTest::TearDown();
  }
  com_Ref<jgp_EventDescriptor> event(const char16_t* name) {
    com_Ref<jgp_EventDescriptor> e;
    jgp_EventDescriptor::getEvent(e.slot(), makeString(name).get());
    return e;
  }
  Strings log;
};

struct FiringCase {
  const char* name;
  // Which handler acts (0 = a, 1 = b, 2 = c) and whom it unsubscribes.
  int actor;
  int removed;
  // Log of the firing in which the removal happens; second is the log of the next one, with no
  // action left.
  Strings first;
  Strings second;
};

class UnsubscribeWhileFiringTest : public EventTest, public ::testing::WithParamInterface<FiringCase> {};

TEST_P(UnsubscribeWhileFiringTest, NeitherSkipsNorRepeatsAnotherSubscriber) {
  const FiringCase& c = GetParam();
  com_Ref<jgp_EventDescriptor> e = event(u"Test");
  com_Ref<Handler> h[3] = {com_Ref<Handler>(new Handler("a", &log)), com_Ref<Handler>(new Handler("b", &log)),
                           com_Ref<Handler>(new Handler("c", &log))};
  for (auto& x : h) e->subscribe(x.get());
  // The lambda holds a bare pointer; the array h keeps the handler alive even after the event has
  // let it go.
  jgp_EventHandler* removed = h[c.removed].get();
  h[c.actor]->action = [removed](jgp_EventDescriptor* ev) { ev->unsubscribe(removed); };
  e->fire(nullptr);
  EXPECT_EQ(log, c.first);
  log.clear();
  // With the action gone, the second firing shows nothing but who is still subscribed.
  h[c.actor]->action = nullptr;
  e->fire(nullptr);
  EXPECT_EQ(log, c.second);
}

// The removed handler may come before, at or after the one that is running. When b removes a,
// which has already run, c must still follow: the first log is a, b, c and the second b, c. When a
// removes b, b has not run yet and must stay silent at once: a, c both times.
INSTANTIATE_TEST_SUITE_P(Table, UnsubscribeWhileFiringTest,
                         ::testing::Values(FiringCase{"FirstRemovesItself", 0, 0, {"a", "b", "c"}, {"b", "c"}},
                                           FiringCase{"MiddleRemovesItself", 1, 1, {"a", "b", "c"}, {"a", "c"}},
                                           FiringCase{"LastRemovesItself", 2, 2, {"a", "b", "c"}, {"a", "b"}},
                                           FiringCase{"MiddleRemovesAnEarlierOne", 1, 0, {"a", "b", "c"}, {"b", "c"}},
                                           FiringCase{"FirstRemovesALaterOne", 0, 2, {"a", "b"}, {"a", "b"}},
                                           FiringCase{"FirstRemovesTheNext", 0, 1, {"a", "c"}, {"a", "c"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EventTest, AHandlerSubscribedTwiceRunsTwiceAndOneUnsubscribeRemovesOne) {
  com_Ref<jgp_EventDescriptor> e = event(u"Twice");
  com_Ref<Handler> a(new Handler("a", &log));
  e->subscribe(a.get());
  e->subscribe(a.get());
  e->fire(nullptr);
  EXPECT_EQ(log, (Strings{"a", "a"}));
  e->unsubscribe(a.get());
  EXPECT_EQ(e->getSubscriberCount(), 1);
  EXPECT_TRUE(e->hasSubscribers());
}

// During a firing, one unsubscribe takes both of a's entries: of three entries one is left, and a
// does not run a second time. Outside a firing, as the test above shows, one call removes one
// entry.
TEST_F(EventTest, AHandlerUnsubscribingItselfWhileTwiceSubscribedGoesWhole) {
  com_Ref<jgp_EventDescriptor> e = event(u"Twice");
  com_Ref<Handler> a(new Handler("a", &log));
  com_Ref<Handler> b(new Handler("b", &log));
  e->subscribe(a.get());
  e->subscribe(b.get());
  e->subscribe(a.get());
  // a is captured by reference; a counted copy inside the handler's own action would make the
  // handler keep itself alive.
  a->action = [&a](jgp_EventDescriptor* ev) { ev->unsubscribe(a.get()); };
  e->fire(nullptr);
  EXPECT_EQ(log, (Strings{"a", "b"}));
  EXPECT_EQ(e->getSubscriberCount(), 1);
}

// The firing has to notice that the list grows while it runs: late goes in after a and is reached
// before fire returns.
TEST_F(EventTest, AHandlerSubscribedWhileFiringRunsInTheSameFiring) {
  com_Ref<jgp_EventDescriptor> e = event(u"Grow");
  com_Ref<Handler> a(new Handler("a", &log));
  com_Ref<Handler> late(new Handler("late", &log));
  e->subscribe(a.get());
  a->action = [&late, &a](jgp_EventDescriptor* ev) {
    ev->subscribe(late.get());
    a->action = nullptr;
  };
  e->fire(nullptr);
  EXPECT_EQ(log, (Strings{"a", "late"}));
}

TEST_F(EventTest, UnsubscribingAStrangerOrFiringWithoutSubscribersDoesNothing) {
  com_Ref<jgp_EventDescriptor> e = event(u"Quiet");
  com_Ref<Handler> a(new Handler("a", &log));
  e->unsubscribe(a.get());
  e->fire(nullptr);
  EXPECT_FALSE(e->hasSubscribers());
  EXPECT_TRUE(log.empty());
}

TEST_F(EventTest, TheSameNameGivesTheSameDescriptor) {
  com_Ref<jgp_EventDescriptor> a = event(u"One");
  com_Ref<jgp_EventDescriptor> b = event(u"One");
  com_Ref<jgp_EventDescriptor> c = event(u"Two");
  EXPECT_EQ(a.get(), b.get());
  EXPECT_NE(a.get(), c.get());
}

TEST_F(EventTest, ClearAllKeepsTheCachedTimeTickButDropsItFromTheRegistry) {
  com_Ref<jgp_EventDescriptor> tick;
  jgp_EventDescriptor::getTimeTickEvent(tick.slot());
  com_Ref<Handler> a(new Handler("a", &log));
  tick->subscribe(a.get());
  EXPECT_EQ(event(u"TimeTick").get(), tick.get());
  jgp_EventDescriptor::clearAll();
  EXPECT_FALSE(tick->hasSubscribers());
  com_Ref<jgp_EventDescriptor> again;
  jgp_EventDescriptor::getTimeTickEvent(again.slot());
  EXPECT_EQ(again.get(), tick.get());
  // The registry no longer knows the name after clearAll, so this lookup makes a new descriptor,
  // while getTimeTickEvent still hands out the cached one. Since tick keeps the old object alive,
  // the two addresses can't coincide by reuse.
  com_Ref<jgp_EventDescriptor> second = event(u"TimeTick");
  EXPECT_NE(second.get(), tick.get());
  EXPECT_EQ(event(u"TimeTick").get(), second.get());
}

TEST_F(EventTest, DescribeNamesTheEventAndCountsItsSubscribers) {
  com_Ref<jgp_EventDescriptor> tick;
  jgp_EventDescriptor::getTimeTickEvent(tick.slot());
  com_Ref<mid_String> text;
  tick->describe(text.slot());
  EXPECT_EQ(toU16(text.get()), u"event <TimeTick>. contains [0] subscribers.");
  com_Ref<Handler> a(new Handler("a", &log));
  for (int i = 0; i < 12; ++i) tick->subscribe(a.get());
  tick->describe(text.slot());
  EXPECT_EQ(toU16(text.get()), u"event <TimeTick>. contains [12] subscribers.");
}

TEST_F(EventTest, HandlersHearTheEventAndItsArgument) {
  com_Ref<jgp_EventDescriptor> e = event(u"Arg");
  mid_Object* heard = nullptr;
  jgp_EventDescriptor* from = nullptr;
  com_Ref<Handler> a(new Handler("a", &log));
  // Writes what it was given through pointers to the test's locals, so both must be set before the
  // firing and the locals must outlive it.
  class Catch : public mid_Object, public jgp_EventHandler {
   public:
    static com_ClassInfo* getClassInfo() {
      return com_ClassInfo::define<Catch, mid_Object, jgp_EventHandler>("EventTestCatch");
    }
    com_ClassInfo* getClass() const override { return getClassInfo(); }
    void handleEvent(jgp_EventDescriptor* event, mid_Object* argument) override {
      *from = event;
      *heard = argument;
    }
    mid_Object** heard = nullptr;
    jgp_EventDescriptor** from = nullptr;
  };
  com_Ref<Catch> c(new Catch());
  c->heard = &heard;
  c->from = &from;
  e->subscribe(c.get());
  com_Ref<mid_Object> argument(new mid_Object());
  e->fire(argument.get());
  EXPECT_EQ(heard, argument.get());
  EXPECT_EQ(from, e.get());
}

}  // namespace
