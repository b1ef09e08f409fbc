/*
 * Checks that com_RefArray counts what its slots hold, using a class whose destructor raises a
 * counter.
 */
#include "common/com_RefArray.h"

#include <gtest/gtest.h>

#include "FrameworkTest.h"

namespace {

int destroyedCount = 0;

class Held : public com_Referenced {
 public:
  ~Held() override { ++destroyedCount; }
};

using RefArray = FrameworkTest;

TEST_F(RefArray, SlotsStartNullAndSetCountsAndReleasesThePrevious) {
  destroyedCount = 0;
  com_Ref<com_RefArray> array(com_RefArray::create(2));
  ASSERT_TRUE(array);
  EXPECT_EQ(array->get(0), nullptr);
  EXPECT_EQ(array->get(1), nullptr);
  Held* first = new Held();
  array->set(0, first);
  EXPECT_EQ(first->getRefCount(), 1);
  // Storing the same object again must leave its count at 1.
  array->set(0, first);
  EXPECT_EQ(first->getRefCount(), 1);
  array->set(0, new Held());
  EXPECT_EQ(destroyedCount, 1);
  array->set(1, new Held());
  array.reset();
  // One object went when slot 0 was overwritten, two with the array.
  EXPECT_EQ(destroyedCount, 3);
}

TEST_F(RefArray, NegativeLengthGivesNoArray) { EXPECT_EQ(com_RefArray::create(-1), nullptr); }

}  // namespace
