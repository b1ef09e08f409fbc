/*
 * Checks the order in which a pool hands out its objects and takes them back. The fixture fills a
 * pool with named objects whose hooks write to a shared log, so a test can compare the log, the
 * name a take gives and the active list. Free objects behave as a stack, with the last one added
 * or released taken first, while active objects form a list from the oldest take to the newest. A
 * table of scripts then replays takes and releases against expected hooks and active lists.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FrameworkTest.h"
#include "jgp_Pool.h"

namespace {

using Strings = std::vector<std::string>;

// Logs its hooks under its name.
class Thing : public jgp_PoolEntity {
 public:
  // The log is borrowed, so it must outlive the object. Here it belongs to the fixture, which is
  // destroyed after the pools local to a test.
  Thing(std::string n, Strings* l) : name(std::move(n)), log(l) {}
  void onTake() override { log->push_back("take " + name); }
  void onRelease() override { log->push_back("release " + name); }
  std::string name;
  Strings* log;
};

class PoolTest : public FrameworkTest {
 protected:
  // A pool filled with A, B and C, in that order.
  com_Ref<jgp_Pool> filled(int32_t policy) {
    com_Ref<jgp_Pool> pool(new jgp_Pool(2, policy));
    for (const char* n : {"A", "B", "C"}) pool->add(com_Ref<Thing>(new Thing(n, &log)).get());
    return pool;
  }
  // The cast is valid because every object these tests add is a Thing; an empty take shows as "-".
  static std::string nameOf(jgp_PoolEntity* e) { return e != nullptr ? static_cast<Thing*>(e)->name : "-"; }
  std::string take(jgp_Pool* pool) {
    com_Ref<jgp_PoolEntity> e;
    pool->take(e.slot());
    return nameOf(e.get());
  }
  // The active objects, oldest first.
  static Strings active(jgp_Pool* pool) {
    Strings out;
    com_Ref<jgp_PoolEntity> e;
    pool->getFirstActive(e.slot());
    while (e) {
      out.push_back(nameOf(e.get()));
      com_Ref<jgp_PoolEntity> next;
      // The next object is fetched while e still holds the current one, because the link is read
      // from the entity itself.
      e->getNext(next.slot());
      e = next;
    }
    return out;
  }
  Strings log;
};

TEST_F(PoolTest, TheLastAddedIsTakenFirstAndAnEmptyPoolGivesNothing) {
  com_Ref<jgp_Pool> pool = filled(jgp_Pool::NoneWhenEmpty);
  EXPECT_EQ(pool->getSize(), 3);  // More than the reserved capacity.
  EXPECT_EQ(take(pool.get()), "C");
  EXPECT_EQ(take(pool.get()), "B");
  EXPECT_EQ(take(pool.get()), "A");
  EXPECT_EQ(take(pool.get()), "-");
  EXPECT_EQ(log, (Strings{"take C", "take B", "take A"}));
  EXPECT_EQ(active(pool.get()), (Strings{"C", "B", "A"}));
  EXPECT_EQ(pool->countActive(), 3);
}

TEST_F(PoolTest, RecyclingReleasesTheOldestAndTakesItAgainAsTheNewest) {
  com_Ref<jgp_Pool> pool = filled(jgp_Pool::RecycleOldest);
  for (int i = 0; i < 3; ++i) take(pool.get());
  log.clear();
  // With A, B and C all active, the fourth take has to recycle: C was taken first, so it is
  // released and moves to the end of the list.
  EXPECT_EQ(take(pool.get()), "C");
  EXPECT_EQ(log, (Strings{"release C", "take C"}));
  EXPECT_EQ(active(pool.get()), (Strings{"B", "A", "C"}));
  EXPECT_EQ(pool->countActive(), 3);
}

TEST_F(PoolTest, ReleasingAFreeObjectOnlyRunsItsHook) {
  com_Ref<jgp_Pool> pool = filled(jgp_Pool::NoneWhenEmpty);
  take(pool.get());
  com_Ref<jgp_PoolEntity> a;
  pool->getEntity(a.slot(), 0);
  log.clear();
  // A was never taken. Had this release put it on the free stack again, the take below would give
  // A instead of B.
  pool->release(a.get());
  EXPECT_EQ(log, (Strings{"release A"}));
  EXPECT_EQ(active(pool.get()), (Strings{"C"}));
  EXPECT_EQ(take(pool.get()), "B");
}

TEST_F(PoolTest, AReleasedObjectHasNoNextAndIsTakenFirst) {
  com_Ref<jgp_Pool> pool = filled(jgp_Pool::NoneWhenEmpty);
  for (int i = 0; i < 3; ++i) take(pool.get());
  com_Ref<jgp_PoolEntity> b;
  pool->getEntity(b.slot(), 1);
  pool->release(b.get());
  EXPECT_FALSE(b->isActive());
  com_Ref<jgp_PoolEntity> next;
  b->getNext(next.slot());
  EXPECT_FALSE(next);
  EXPECT_EQ(active(pool.get()), (Strings{"C", "A"}));
  EXPECT_EQ(take(pool.get()), "B");
  EXPECT_EQ(active(pool.get()), (Strings{"C", "A", "B"}));
}

TEST_F(PoolTest, ReleaseAllGoesInAddingOrderOverActiveObjectsOnly) {
  com_Ref<jgp_Pool> pool = filled(jgp_Pool::NoneWhenEmpty);
  pool->releaseAll();
  EXPECT_TRUE(log.empty());
  take(pool.get());
  take(pool.get());
  log.clear();
  // C was taken before B, yet B is released first because the walk goes by index (A 0, B 1, C 2)
  // and skips the free A. C is released last and so is on top for the next take.
  pool->releaseAll();
  EXPECT_EQ(log, (Strings{"release B", "release C"}));
  EXPECT_EQ(pool->countActive(), 0);
  EXPECT_EQ(take(pool.get()), "C");
}

TEST_F(PoolTest, RecyclingAPoolWithoutObjectsGivesNothing) {
  com_Ref<jgp_Pool> pool(new jgp_Pool(0, jgp_Pool::RecycleOldest));
  EXPECT_EQ(take(pool.get()), "-");
  com_Ref<jgp_Pool> other(new jgp_Pool(0, 7));
  other->add(com_Ref<Thing>(new Thing("X", &log)).get());
  EXPECT_EQ(take(other.get()), "X");
  EXPECT_EQ(take(other.get()), "-");  // Unknown policies act as 0.
}

TEST_F(PoolTest, TheActiveCountIsTakesMinusReleases) {
  com_Ref<jgp_Pool> pool = filled(jgp_Pool::RecycleOldest);
  int expected = 0;
  // The count after each step runs 1, 2, 1, 2, 3, 3, 2, 1, 2, 3. The sixth step recycles, which
  // pairs a release with a take and leaves three. Each r comes with at least two active, so first
  // is not empty.
  const char* script = "ttrtttrrtt";
  for (const char* c = script; *c != 0; ++c) {
    if (*c == 't') {
      take(pool.get());
      expected = expected < 3 ? expected + 1 : 3;
    } else {
      com_Ref<jgp_PoolEntity> first;
      pool->getFirstActive(first.slot());
      pool->release(first.get());
      --expected;
    }
    EXPECT_EQ(pool->countActive(), expected) << (c - script);
  }
}

}  // namespace

namespace {

// A script of takes ("t") and releases ("rX" of object X) on a pool filled
// with A, B and C, with the hooks it must run and the active list after it.
struct PoolScript {
  const char* name;
  int32_t policy;
  Strings steps;
  Strings hooks;
  Strings activeAfter;
};

class PoolScriptTest : public PoolTest, public ::testing::WithParamInterface<PoolScript> {};

TEST_P(PoolScriptTest, HooksRunOncePerTakeAndReturn) {
  com_Ref<jgp_Pool> pool = filled(GetParam().policy);
  Strings taken;
  for (const std::string& step : GetParam().steps) {
    if (step == "t") {
      taken.push_back(take(pool.get()));
      continue;
    }
    for (int32_t i = 0; i < pool->getSize(); ++i) {
      com_Ref<jgp_PoolEntity> e;
      pool->getEntity(e.slot(), i);
      // The object may already be free, which the script with rC twice relies on.
      if (nameOf(e.get()) == step.substr(1)) pool->release(e.get());
    }
  }
  EXPECT_EQ(log, GetParam().hooks);
  EXPECT_EQ(active(pool.get()), GetParam().activeAfter);
  EXPECT_EQ(pool->countActive(), static_cast<int32_t>(GetParam().activeAfter.size()));
}

// In the last row C, B and A are taken and B returned, leaving C, A. The next take finds B free,
// giving C, A, B; the one after finds nothing free and recycles C, giving A, B, C. The row names
// become test names, so they must be unique.
INSTANTIATE_TEST_SUITE_P(
    Table, PoolScriptTest,
    ::testing::Values(PoolScript{"NullWhenFull",
                                 jgp_Pool::NoneWhenEmpty,
                                 {"t", "t", "t", "t"},
                                 {"take C", "take B", "take A"},
                                 {"C", "B", "A"}},
                      PoolScript{"RecyclesTheOldest",
                                 jgp_Pool::RecycleOldest,
                                 {"t", "t", "t", "t", "t"},
                                 {"take C", "take B", "take A", "release C", "take C", "release B", "take B"},
                                 {"A", "C", "B"}},
                      PoolScript{"AReturnedObjectIsTakenFirst",
                                 jgp_Pool::NoneWhenEmpty,
                                 {"t", "t", "rC", "t"},
                                 {"take C", "take B", "release C", "take C"},
                                 {"B", "C"}},
                      PoolScript{"ReturningTwiceRunsTheHookTwiceAndFreesOnce",
                                 jgp_Pool::RecycleOldest,
                                 {"t", "rC", "rC", "t", "t"},
                                 {"take C", "release C", "release C", "take C", "take B"},
                                 {"C", "B"}},
                      PoolScript{"RecyclingAfterAReturnTakesTheFreeOneFirst",
                                 jgp_Pool::RecycleOldest,
                                 {"t", "t", "t", "rB", "t", "t"},
                                 {"take C", "take B", "take A", "release B", "take B", "release C", "take C"},
                                 {"A", "B", "C"}}),
    [](const ::testing::TestParamInfo<PoolScript>& info) { return std::string(info.param.name); });

}  // namespace
