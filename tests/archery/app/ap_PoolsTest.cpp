/*
 * Checks a set of object pools that are found by key or by position: its limit and its order, and
 * the counting and freeing across all its pools. The last test fills pools with entities that
 * count their releases, so that it can see what freeing did to an object.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FrameworkTest.h"
#include "ap_Pools.h"
#include "jgp_Pool.h"

namespace {

class Counted : public jgp_PoolEntity {
 public:
  void onTake() override {}
  void onRelease() override { ++releases; }
  int releases = 0;
};

// A pool under `key` of `n` objects.
jgp_Pool* addFilled(ap_Pools& pools, int32_t key, int32_t n, int32_t policy = 0) {
  // A refused add gives null, which is passed on unfilled. The temporary reference ends with each
  // add statement, so the pool has to hold the object itself.
  jgp_Pool* pool = pools.add(key, n, policy);
  if (pool != nullptr)
    for (int32_t i = 0; i < n; ++i) pool->add(com_Ref<Counted>(new Counted()).get());
  return pool;
}

class PoolsTest : public FrameworkTest {};

TEST_F(PoolsTest, AddingPastTheMaximumReturnsNull) {
  com_Ref<ap_Pools> pools(new ap_Pools(3));
  EXPECT_NE(pools->add(10, 4, 0), nullptr);
  EXPECT_NE(pools->add(20, 4, 1), nullptr);
  EXPECT_NE(pools->add(30, 4, 0), nullptr);
  EXPECT_EQ(pools->add(40, 4, 0), nullptr);
  EXPECT_EQ(pools->getNumPools(), 3);
  com_Ref<jgp_Pool> none;
  pools->findPool(none.slot(), 40);
  EXPECT_FALSE(none);
}

TEST_F(PoolsTest, AKeyTakesOnePool) {
  com_Ref<ap_Pools> pools(new ap_Pools(32));
  jgp_Pool* first = pools->add(7, 2, 0);
  EXPECT_EQ(pools->add(7, 2, 0), nullptr);
  EXPECT_EQ(pools->getNumPools(), 1);
  com_Ref<jgp_Pool> found;
  pools->findPool(found.slot(), 7);
  EXPECT_EQ(found.get(), first);
}

TEST_F(PoolsTest, PoolsKeepTheirOrderAndPolicy) {
  com_Ref<ap_Pools> pools(new ap_Pools(4));
  jgp_Pool* a = pools->add(-5, 1, 1);
  jgp_Pool* b = pools->add(99, 1, 0);
  com_Ref<jgp_Pool> p0, p1, p2;
  pools->getPool(p0.slot(), 0);
  pools->getPool(p1.slot(), 1);
  EXPECT_EQ(p0.get(), a);
  EXPECT_EQ(p1.get(), b);
  EXPECT_EQ(a->getPolicy(), 1);
  // Two pools exist though four would fit: the bound is the number added, not the maximum. The
  // slot stays empty and an exception is pending.
  pools->getPool(p2.slot(), 2);
  EXPECT_FALSE(p2);
  EXPECT_EQ(pendingName(), "java/lang/ArrayIndexOutOfBoundsException");
}

TEST_F(PoolsTest, CountsAndFreesTheActiveObjectsOfEveryPool) {
  com_Ref<ap_Pools> pools(new ap_Pools(8));
  jgp_Pool* a = addFilled(*pools, 1, 3);
  jgp_Pool* b = addFilled(*pools, 2, 2);
  com_Ref<jgp_PoolEntity> taken;
  a->take(taken.slot());
  // Overwriting the reference does not give the first object back: it still counts as active,
  // making 2 + 1 = 3.
  a->take(taken.slot());
  b->take(taken.slot());
  EXPECT_EQ(pools->getNumActive(), 3);
  pools->freeAll();
  EXPECT_EQ(pools->getNumActive(), 0);
  // The reference still holds the object taken last, from b, so its release count can be read
  // after freeAll().
  EXPECT_EQ(static_cast<Counted*>(taken.get())->releases, 1);
}

}  // namespace
