/*
 * Checks class objects that wrap a class record: lookup by name, and creation of instances through
 * the record. A lookup that finds nothing gives null quietly, while a class of the wrong kind
 * raises.
 */
#include "midp/mid_Class.h"

#include <gtest/gtest.h>

#include "FrameworkTest.h"
#include "common/com_Interface.h"
#include "midp/mid_StringBuffer.h"

namespace {

using ClassObject = FrameworkTest;

TEST_F(ClassObject, ForNameFindsARegisteredClassAndNewInstanceMakesOne) {
  // Asks for the record first, so that the class is known before forName searches for it.
  mid_StringBuffer::getClassInfo();
  com_Ref<mid_Class> cls;
  mid_Class::forName(cls.slot(), makeString(u"mid_StringBuffer").get());
  ASSERT_TRUE(cls);
  com_Ref<mid_Object> instance;
  cls->newInstance(instance.slot());
  ASSERT_TRUE(instance);
  EXPECT_EQ(instance->getClass(), mid_StringBuffer::getClassInfo());
  // A count of 1 means the new object's sole reference is the one held here, so nothing leaks.
  EXPECT_EQ(instance->getRefCount(), 1);
}

TEST_F(ClassObject, UnknownNameGivesNullWithoutRaising) {
  com_Ref<mid_Class> cls;
  mid_Class::forName(cls.slot(), makeString(u"mid_NoSuchClass").get());
  EXPECT_FALSE(cls);
  EXPECT_EQ(com_Exception::getPending(), nullptr);
}

TEST_F(ClassObject, NewInstanceOfAClassOutsideMidObjectRaisesClassCast) {
  com_Ref<mid_Class> cls(new mid_Class(mid_String::getClassInfo()));
  com_Ref<mid_Object> instance;
  cls->newInstance(instance.slot());
  EXPECT_FALSE(instance);
  EXPECT_EQ(pendingName(), "java/lang/ClassCastException");
}

TEST_F(ClassObject, AbstractClassHasNoInstances) {
  com_Ref<mid_Class> cls(new mid_Class(com_Interface::getClassInfo()));
  com_Ref<mid_Object> instance;
  cls->newInstance(instance.slot());
  EXPECT_FALSE(instance);
}

}  // namespace
