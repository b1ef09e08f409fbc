/*
 * Checks the basics that framework objects inherit: text form, hash code, equality and class
 * lookup. Hash and equality both rest on the object's address, and the text form joins the class
 * name to the hash.
 */
#include "midp/mid_Object.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "FrameworkTest.h"
#include "midp/mid_Class.h"
#include "midp/mid_Random.h"

namespace {

using ObjectModel = FrameworkTest;

// The number after the at sign is signed decimal, so it can carry a minus sign, unlike Java's
// hexadecimal form.
TEST_F(ObjectModel, ToStringIsClassNameAtSignAndSignedHashCode) {
  com_Ref<mid_Random> random(new mid_Random(int64_t{5}));
  com_Ref<mid_String> text;
  random->toString(text.slot());
  char expected[64];
  std::snprintf(expected, sizeof expected, "mid_Random@%d", static_cast<int>(random->hashCode()));
  std::u16string wide;
  for (const char* p = expected; *p != 0; ++p) wide.push_back(static_cast<char16_t>(*p));
  EXPECT_EQ(toU16(text.get()), wide);
}

// On a 64-bit system the upper half of the address is dropped, so different objects may share a
// hash.
TEST_F(ObjectModel, HashCodeIsTheAddressAsThirtyTwoBits) {
  com_Ref<mid_Object> object(new mid_Object());
  EXPECT_EQ(object->hashCode(),
            static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<std::uintptr_t>(object.get()))));
}

TEST_F(ObjectModel, EqualsIsIdentity) {
  com_Ref<mid_Object> a(new mid_Object());
  com_Ref<mid_Object> b(new mid_Object());
  EXPECT_TRUE(a->equals(a.get()));
  EXPECT_FALSE(a->equals(b.get()));
  EXPECT_FALSE(a->equals(nullptr));
}

TEST_F(ObjectModel, ClassObjectNamesTheDynamicClass) {
  com_Ref<mid_Object> random(new mid_Random(int64_t{1}));
  com_Ref<mid_Class> cls;
  random->getClassObject(cls.slot());
  ASSERT_TRUE(cls);
  EXPECT_EQ(cls->getClassRecord(), mid_Random::getClassInfo());
  com_Ref<mid_String> name;
  cls->getName(name.slot());
  EXPECT_EQ(toU16(name.get()), u"mid_Random");
  com_Ref<mid_String> again;
  cls->getName(again.slot());
  // Asking twice returns the very same string object, not an equal copy.
  EXPECT_EQ(again.get(), name.get());
}

}  // namespace
