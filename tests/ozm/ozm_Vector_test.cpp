/*
 * Covers the growing array and the string and sorted map of the same header. Besides contents, the
 * tests fix the capacity after growth, the references held by elements and the outcome when memory
 * runs out. For the last, FailingHeap tests fill a container first and then call
 * ozm_memory_failAfter, so that the failure hits the operation under test and not its setup.
 */
#include "ozm_Vector.h"

#include <gtest/gtest.h>

#include <boost/intrusive_ptr.hpp>
#include <string>
#include <vector>

#include "ozm_CountedRef.h"
#include "ozm_Memory.h"

namespace {

using ozm_test::Counted;
using ozm_test::Ref;

std::vector<int> contents(const ozm_Vector<int>& v) { return std::vector<int>(v.data(), v.data() + v.size()); }

class FailingHeap : public ::testing::Test {
 protected:
  // Runs even when an ASSERT ends the test early, so a forced failure cannot carry over into the
  // next test.
  void TearDown() override { ozm_memory_failAfter(-1); }
};

TEST(Vector, AppendingOneAtATimeGrowsByHalf) {
  ozm_Vector<int> v;
  std::vector<int> capacities;
  for (int i = 0; i < 28; ++i) {
    ASSERT_EQ(v.append(i), 1);
    if (capacities.empty() || capacities.back() != v.capacity()) capacities.push_back(v.capacity());
  }
  // The next capacity is the old one plus its half, rounded down, but at least the size needed: 1
  // becomes 2, 9 becomes 13 and 19 becomes 28.
  EXPECT_EQ(capacities, (std::vector<int>{1, 2, 3, 4, 6, 9, 13, 19, 28}));
}

TEST(Vector, ReplaceOpensAGapAndCopiesTheSource) {
  ozm_Vector<int> v;
  for (int i = 0; i < 5; ++i) v.append(i);
  const int source[3] = {10, 11, 12};
  ASSERT_EQ(v.replace(2, 1, source, 3), 1);
  EXPECT_EQ(contents(v), (std::vector<int>{0, 1, 10, 11, 12, 3, 4}));
  // The fill form: the two elements from index 1, 1 and 10, give way to a single 7.
  ASSERT_EQ(v.replace(1, 2, 7, 1), 1);
  EXPECT_EQ(contents(v), (std::vector<int>{0, 7, 11, 12, 3, 4}));
  ASSERT_EQ(v.erase(0, 3), 1);
  EXPECT_EQ(contents(v), (std::vector<int>{12, 3, 4}));
}

TEST(Vector, ResizeCutsTheTailOrAppendsTheFill) {
  ozm_Vector<int> v(3);
  EXPECT_EQ(contents(v), (std::vector<int>{0, 0, 0}));
  v.resize(5, 9);
  EXPECT_EQ(contents(v), (std::vector<int>{0, 0, 0, 9, 9}));
  v.resize(1);
  EXPECT_EQ(contents(v), (std::vector<int>{0}));
  EXPECT_EQ(v.capacity(), 5);  // never shrinks except through clear
  EXPECT_EQ(v.clear(), 1);
  EXPECT_EQ(v.capacity(), 0);
  EXPECT_EQ(v.data(), nullptr);
}

TEST_F(FailingHeap, WindowThatCannotGrowLeavesTheVectorUnchanged) {
  ozm_Vector<int> v;
  for (int i = 0; i < 4; ++i) v.append(i);
  // The vector has to be full, or the calls below would succeed without allocating.
  ASSERT_EQ(v.size(), v.capacity());
  const int* before = v.data();
  ozm_memory_failAfter(0);
  EXPECT_EQ(v.window(1, 0, 1), 0);
  EXPECT_EQ(v.append(9), 0);
  EXPECT_EQ(v.size(), 4);
  EXPECT_EQ(v.capacity(), 4);
  EXPECT_EQ(v.data(), before);
  EXPECT_EQ(contents(v), (std::vector<int>{0, 1, 2, 3}));
}

TEST(Vector, ReferenceElementsAreCountedThroughMovesAndErases) {
  Counted a, b, c;
  {
    ozm_Vector<Ref> v;
    v.append(Ref(&a));
    v.append(Ref(&b));
    for (int i = 0; i < 10; ++i) v.append(Ref(&c));  // several regrowths
    EXPECT_EQ(a.refs, 1);
    EXPECT_EQ(b.refs, 1);
    EXPECT_EQ(c.refs, 10);
    v.insert(0, Ref(&b));
    EXPECT_EQ(b.refs, 2);
    EXPECT_EQ(v[1].get(), &a);
    v.erase(1, 1);
    EXPECT_EQ(a.refs, 0);
    ozm_Vector<Ref> copy(v);
    // Ten references from v and ten from the copy; both vectors end with the block, which brings
    // the counts back to 0.
    EXPECT_EQ(c.refs, 20);
  }
  EXPECT_EQ(b.refs, 0);
  EXPECT_EQ(c.refs, 0);
}

TEST(Vector, MoveHandlesOverlapInBothDirections) {
  int up[6] = {1, 2, 3, 4, 0, 0};
  // The target lies above the source, so the copy must run from the end; going forward would give
  // 1, 2, 1, 2, 1, 2.
  ozm_Vector<int>::move(up + 2, up, 4);
  EXPECT_EQ(std::vector<int>(up, up + 6), (std::vector<int>{1, 2, 1, 2, 3, 4}));
  std::string down[4] = {"", "a", "b", "c"};
  ozm_Vector<std::string>::move(down, down + 1, 3);
  EXPECT_EQ(down[0], "a");
  EXPECT_EQ(down[2], "c");
}

TEST(String, CStrOfAFullStringGrowsCapacityAndKeepsLength) {
  ozm_BasicString<char> s("abcd", 4);
  ASSERT_EQ(s.capacity(), 4);
  EXPECT_STREQ(s.c_str(), "abcd");
  // Four characters leave no room for the terminator, so the capacity grows by half, from 4 to 6.
  EXPECT_EQ(s.capacity(), 6);
  EXPECT_EQ(s.length(), 4);
}

TEST(String, CStrOfEmptyStringIsTheStaticEmptyText) {
  ozm_BasicString<char> s;
  EXPECT_STREQ(s.c_str(), "");
  EXPECT_EQ(s.capacity(), 0);
}

TEST_F(FailingHeap, CStrWhoseGrowthFailsGivesEmptyText) {
  ozm_BasicString<char> s("ab", 2);
  ozm_memory_failAfter(0);
  EXPECT_STREQ(s.c_str(), "");
  // Only the returned text is empty; the string still has its two characters.
  EXPECT_EQ(s.length(), 2);
}

TEST(String, AppendAndAssignReplaceContent) {
  ozm_BasicString<char> s("scene", -1);
  s.append("/node", -1);
  ozm_BasicString<char> other("-x", -1);
  s.append(other, 0, other.length());
  EXPECT_STREQ(s.c_str(), "scene/node-x");
  s = "mesh";
  EXPECT_STREQ(s.c_str(), "mesh");
  s = other;
  EXPECT_STREQ(s.c_str(), "-x");
}

TEST(VectorMap, InsertOverwritesEqualKeysAndKeepsOrder) {
  ozm_VectorMap<int, int> m;
  EXPECT_EQ(m.insert(5, 50), 0);
  EXPECT_EQ(m.insert(1, 10), 0);
  // The return value is the index in key order: 3 lands between 1 and 5. Inserting it again
  // returns the same index and replaces 30 by 33, so the size ends at 4.
  EXPECT_EQ(m.insert(3, 30), 1);
  EXPECT_EQ(m.insert(3, 33), 1);
  EXPECT_EQ(m.insert(4, 40), 2);
  ASSERT_EQ(m.size(), 4);
  EXPECT_EQ(m.at(1).value, 33);
  ASSERT_NE(m.find(4), nullptr);
  EXPECT_EQ(m.find(4)->value, 40);
  EXPECT_EQ(m.find(2), nullptr);
}

TEST_F(FailingHeap, MapInsertThatCannotGrowReturnsMinusOne) {
  ozm_VectorMap<int, int> m;
  ozm_memory_failAfter(0);
  EXPECT_EQ(m.insert(1, 1), -1);
  EXPECT_EQ(m.size(), 0);
}

}  // namespace
