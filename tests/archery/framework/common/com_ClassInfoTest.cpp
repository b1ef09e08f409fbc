/*
 * Tests the run-time class records that stand in for RTTI, and the instance tests and casts built
 * on them. Small classes with several bases define their records through getClassInfo(), listing
 * their bases in declaration order. The ClassRecords tests check ids, base entries and the byte
 * offsets that findBase() adds up along a path. The GuardedCast tests then check that
 * com_guardedCast() yields the pointer the compiler would compute, keeps the reference count on
 * the one object, and raises only when a non-null object lacks the wanted class.
 */
#include "common/com_ClassInfo.h"

#include <gtest/gtest.h>

#include <cstring>

#include "FrameworkTest.h"
#include "common/com_Cast.h"
#include "common/com_Interface.h"
#include "common/com_Ref.h"
#include "midp/mid_Object.h"

namespace {

class TestReadable : public com_Interface {
 public:
  static com_ClassInfo* getClassInfo() { return com_ClassInfo::define<TestReadable, com_Interface>("TestReadable"); }
  virtual int readValue() const = 0;
};

class TestWritable : public com_Interface {
 public:
  static com_ClassInfo* getClassInfo() { return com_ClassInfo::define<TestWritable, com_Interface>("TestWritable"); }
  virtual void writeValue(int) = 0;
};

// An interface that extends another: a second path to TestReadable.
class TestReadableExt : public TestReadable {
 public:
  static com_ClassInfo* getClassInfo() {
    return com_ClassInfo::define<TestReadableExt, TestReadable>("TestReadableExt");
  }
};

// TestReadable sits behind the mid_Object part.
class TestInner : public mid_Object, public TestReadable {
 public:
  static com_ClassInfo* getClassInfo() {
    return com_ClassInfo::define<TestInner, mid_Object, TestReadable>("TestInner");
  }
  com_ClassInfo* getClass() const override { return getClassInfo(); }
  int readValue() const override { return 7; }
  // Makes TestInner 24 bytes larger, which pushes apart the two TestReadable parts of
  // TestRepeated.
  int64_t payload[3] = {};
};

// TestInner sits behind TestWritable, so TestReadable is two levels down.
class TestOuter : public TestWritable, public TestInner {
 public:
  static com_ClassInfo* getClassInfo() {
    return com_ClassInfo::define<TestOuter, TestWritable, TestInner>("TestOuter");
  }
  // Without this override a TestOuter would report the record of TestInner, which has no
  // TestWritable among its bases.
  com_ClassInfo* getClass() const override { return getClassInfo(); }
  void writeValue(int v) override { written = v; }
  int written = 0;
};

// TestReadable reachable through TestInner (first) and TestReadableExt.
class TestRepeated : public TestInner, public TestReadableExt {
 public:
  static com_ClassInfo* getClassInfo() {
    return com_ClassInfo::define<TestRepeated, TestInner, TestReadableExt>("TestRepeated");
  }
  com_ClassInfo* getClass() const override { return getClassInfo(); }
  // Overrides readValue() in both TestReadable parts. The one behind TestReadableExt would
  // otherwise stay pure and the class could not be instantiated.
  int readValue() const override { return 9; }
};

// Kept for the registration test alone. Ids are given out at first use, so touching this class or
// TestFreshLeaf in another test could spoil the expected numbers.
class TestFreshBase : public com_Referenced {
 public:
  static com_ClassInfo* getClassInfo() { return com_ClassInfo::define<TestFreshBase, com_Referenced>("TestFreshBase"); }
};

class TestFreshLeaf : public TestFreshBase {
 public:
  static com_ClassInfo* getClassInfo() { return com_ClassInfo::define<TestFreshLeaf, TestFreshBase>("TestFreshLeaf"); }
};

// Byte distance between two addresses. Callers convert to the wanted base first, since the
// compiler adjusts the pointer there and the conversion to void* leaves it as it is.
std::intptr_t distance(const void* from, const void* to) {
  return reinterpret_cast<const char*>(to) - reinterpret_cast<const char*>(from);
}

using ClassRecords = FrameworkTest;
using GuardedCast = FrameworkTest;

TEST_F(ClassRecords, FirstUseRegistersTheClassThenItsBasesWithTheNextIds) {
  // Registers the common root beforehand, so that the leaf and its base are the only new classes
  // and take exactly two ids.
  com_Referenced::getClassInfo();
  const uint32_t next = com_ClassInfo::nextId();
  const com_ClassInfo* leaf = TestFreshLeaf::getClassInfo();
  // The base already got its id while the leaf was registered; asking for the base first would
  // swap the two numbers.
  const com_ClassInfo* base = TestFreshBase::getClassInfo();
  EXPECT_EQ(leaf->id, next);
  EXPECT_EQ(base->id, next + 1);
  EXPECT_EQ(com_ClassInfo::nextId(), next + 2);
  EXPECT_EQ(com_ClassInfo::lookup(leaf->id), leaf);
}

TEST_F(ClassRecords, RecordHoldsNameBasesAndFactory) {
  const com_ClassInfo* inner = TestInner::getClassInfo();
  EXPECT_STREQ(inner->name, "TestInner");
  EXPECT_NE(inner->id, 0u);
  EXPECT_EQ(inner->bases[0].id, mid_Object::getClassInfo()->id);
  EXPECT_EQ(inner->bases[0].offset, 0);
  EXPECT_EQ(inner->bases[1].id, TestReadable::getClassInfo()->id);
  EXPECT_GT(inner->bases[1].offset, 0);
  // Id 0 fills the entry after the last base, so no real class may have it.
  EXPECT_EQ(inner->bases[2].id, 0u);
  EXPECT_NE(inner->factory, nullptr);
  // TestReadable is abstract and cannot be created, so it has no factory.
  EXPECT_EQ(TestReadable::getClassInfo()->factory, nullptr);
  EXPECT_EQ(inner->basesLinked, 1);
  EXPECT_EQ(inner->initialising, 0);
}

TEST_F(ClassRecords, FindBaseOfClassAgainstItselfGivesOffsetZero) {
  // Starts at -1 so that the expected 0 must have been written by findBase().
  int32_t offset = -1;
  EXPECT_TRUE(com_ClassInfo::findBase(TestOuter::getClassInfo(), TestOuter::getClassInfo(), &offset));
  EXPECT_EQ(offset, 0);
}

// The path runs from TestOuter to TestInner to TestReadable, and each step adds its own offset:
// steps of 8 and 16, for instance, would give 24. The sum is also compared with the compiler's own
// conversion.
TEST_F(ClassRecords, FindBaseThroughTwoLevelsSumsTheOffsets) {
  const com_ClassInfo* outer = TestOuter::getClassInfo();
  const com_ClassInfo* inner = TestInner::getClassInfo();
  int32_t offset = 0;
  ASSERT_TRUE(com_ClassInfo::findBase(outer, TestReadable::getClassInfo(), &offset));
  EXPECT_EQ(offset, outer->bases[1].offset + inner->bases[1].offset);
  EXPECT_GT(outer->bases[1].offset, 0);
  EXPECT_GT(inner->bases[1].offset, 0);

  TestOuter object;
  EXPECT_EQ(offset, distance(&object, static_cast<TestReadable*>(&object)));
}

TEST_F(ClassRecords, FindBaseWithARepeatedBaseTakesTheEarlierEntry) {
  int32_t offset = 0;
  ASSERT_TRUE(com_ClassInfo::findBase(TestRepeated::getClassInfo(), TestReadable::getClassInfo(), &offset));
  TestRepeated object;
  // TestRepeated contains TestReadable twice, so a direct conversion would be ambiguous. Going
  // through TestInner picks the part that is listed first.
  TestInner* inner = &object;
  EXPECT_EQ(offset, distance(&object, static_cast<TestReadable*>(inner)));
}

TEST_F(ClassRecords, FindBaseOfUnrelatedClassIsFalse) {
  int32_t offset = 0;
  EXPECT_FALSE(com_ClassInfo::findBase(TestInner::getClassInfo(), TestWritable::getClassInfo(), &offset));
}

TEST_F(ClassRecords, ForNameFindsRegisteredClassesByExactName) {
  // The class has to be registered before it can be found by name, and this call sees to that.
  const com_ClassInfo* inner = TestInner::getClassInfo();
  EXPECT_EQ(com_ClassInfo::forName("TestInner"), inner);
  EXPECT_EQ(com_ClassInfo::forName("testinner"), nullptr);
  EXPECT_EQ(com_ClassInfo::forName("TestInnerX"), nullptr);
  EXPECT_EQ(com_ClassInfo::forName("NeverRegistered"), nullptr);
}

TEST_F(ClassRecords, InstanceTestFollowsBasesAndIsFalseForNull) {
  TestOuter object;
  mid_Object* asObject = &object;
  EXPECT_TRUE(com_isInstance<TestReadable>(asObject));
  EXPECT_TRUE(com_isInstance<TestWritable>(asObject));
  EXPECT_FALSE(com_isInstance<TestRepeated>(asObject));
  EXPECT_FALSE(com_isInstance<TestReadable>(static_cast<mid_Object*>(nullptr)));
}

// The mid_Object part lies behind TestWritable, so the source pointer is not the start of the
// object. The cast has to allow for that before it applies the offset of TestReadable.
TEST_F(GuardedCast, CastThroughTwoLevelsGivesTheCompilersPointer) {
  com_Ref<mid_Object> object(new TestOuter());
  com_Ref<TestReadable> readable;
  com_guardedCast(readable.slot(), object.get());
  ASSERT_TRUE(readable);
  EXPECT_EQ(readable.get(), static_cast<TestReadable*>(static_cast<TestOuter*>(object.get())));
  EXPECT_EQ(readable->readValue(), 7);
  EXPECT_EQ(com_Exception::getPending(), nullptr);
}

// References taken through an interface count on the whole object: start makes 1, writable 2 and
// back 3, and resetting writable leaves 2.
TEST_F(GuardedCast, InterfaceRoundTripReturnsTheStartingPointerAndCountsTheObject) {
  TestOuter* outer = new TestOuter();
  com_Ref<TestOuter> start(outer);
  com_Ref<TestWritable> writable;
  com_guardedCast(writable.slot(), start.get());
  ASSERT_TRUE(writable);
  EXPECT_EQ(outer->getRefCount(), 2);

  com_Ref<TestOuter> back;
  com_guardedCast(back.slot(), writable.get());
  EXPECT_EQ(back.get(), outer);
  EXPECT_EQ(outer->getRefCount(), 3);

  writable.reset();
  EXPECT_EQ(outer->getRefCount(), 2);
}

TEST_F(GuardedCast, FailedCastGivesNullAndRaisesClassCastException) {
  com_Ref<mid_Object> object(new TestInner());
  com_Ref<TestWritable> writable;
  com_guardedCast(writable.slot(), object.get());
  EXPECT_FALSE(writable);
  EXPECT_EQ(pendingName(), "java/lang/ClassCastException");
}

// As in Java, null casts to any type, so an empty result alone does not mean failure; the pending
// exception tells the two apart.
TEST_F(GuardedCast, NullSourceGivesNullWithoutRaising) {
  com_Ref<TestReadable> readable;
  com_guardedCast(readable.slot(), static_cast<mid_Object*>(nullptr));
  EXPECT_FALSE(readable);
  EXPECT_EQ(com_Exception::getPending(), nullptr);
}

TEST_F(GuardedCast, ReleasingTheLastInterfaceReferenceDestroysTheObject) {
  // Static because a member function of a local class cannot use the automatic variables around
  // it. It outlives the test body, hence the reset to 0 below.
  static int destroyed = 0;
  struct Counted : TestInner {
    ~Counted() override { ++destroyed; }
  };
  destroyed = 0;
  TestReadable* readable = nullptr;
  // The interface pointer holds the only reference, so com_clear() must reach the destructor of
  // Counted through TestReadable, which is not at the start of the object.
  com_store(&readable, static_cast<TestReadable*>(new Counted()));
  EXPECT_EQ(destroyed, 0);
  com_clear(&readable);
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
