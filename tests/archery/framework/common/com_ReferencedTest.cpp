/*
 * Covers the life of a com_Referenced object: it starts with a count of zero, is taken by addRef
 * or com_store, and is destroyed when a release brings the count back to zero. Tracked reports
 * each destruction through a file-wide counter, which the fixture sets to zero before every test.
 */
#include "common/com_Referenced.h"

#include <gtest/gtest.h>

#include "FrameworkTest.h"
#include "common/com_Cast.h"

namespace {

int destroyedCount = 0;

class Tracked : public com_Referenced {
 public:
  ~Tracked() override { ++destroyedCount; }
};

class ReferenceCount : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    destroyedCount = 0;
  }
};

TEST_F(ReferenceCount, NewObjectStartsAtZero) {
  Tracked* object = new Tracked();
  EXPECT_EQ(object->getRefCount(), 0);
  // A new object has no owner yet, so it is taken once for the release to destroy it.
  object->addRef();
  object->release();
}

TEST_F(ReferenceCount, ReleaseFromOneDestroys) {
  Tracked* object = new Tracked();
  object->addRef();
  object->addRef();
  object->release();
  EXPECT_EQ(destroyedCount, 0);
  object->release();
  EXPECT_EQ(destroyedCount, 1);
}

TEST_F(ReferenceCount, UntakenObjectTakenAndReleasedOnceIsDestroyed) {
  Tracked* slot = nullptr;
  com_store(&slot, new Tracked());
  EXPECT_EQ(slot->getRefCount(), 1);
  com_clear(&slot);
  EXPECT_EQ(destroyedCount, 1);
  EXPECT_EQ(slot, nullptr);
}

TEST_F(ReferenceCount, StoringTheSlotsOwnObjectKeepsItAlive) {
  Tracked* slot = nullptr;
  com_store(&slot, new Tracked());
  // Releasing the old object before taking the new one would destroy it here, as both are the same
  // object with a count of 1.
  com_store(&slot, slot);
  EXPECT_EQ(destroyedCount, 0);
  EXPECT_EQ(slot->getRefCount(), 1);
  com_clear(&slot);
  EXPECT_EQ(destroyedCount, 1);
}

TEST_F(ReferenceCount, StoringReplacesAndReleasesThePreviousObject) {
  Tracked* slot = nullptr;
  com_store(&slot, new Tracked());
  com_store(&slot, new Tracked());
  EXPECT_EQ(destroyedCount, 1);
  com_clear(&slot);
  EXPECT_EQ(destroyedCount, 2);
}

TEST_F(ReferenceCount, ReleaseArrayReleasesAndClearsEverySlot) {
  com_Referenced* refs[3] = {new Tracked(), nullptr, new Tracked()};
  refs[0]->addRef();
  refs[2]->addRef();
  // Taken twice, so releaseArray empties the slot but the object lives on with a count of 1.
  refs[2]->addRef();
  com_Referenced* stillHeld = refs[2];
  com_Referenced::releaseArray(refs, 3);
  EXPECT_EQ(refs[0], nullptr);
  EXPECT_EQ(refs[2], nullptr);
  EXPECT_EQ(destroyedCount, 1);
  stillHeld->release();
  EXPECT_EQ(destroyedCount, 2);
}

TEST_F(ReferenceCount, BareObjectAnswersTheRootRecord) {
  com_Referenced* bare = new Tracked();
  EXPECT_STREQ(bare->getClass()->name, "com_Referenced");
  // Never taken, so it is deleted directly.
  delete bare;
}

}  // namespace
