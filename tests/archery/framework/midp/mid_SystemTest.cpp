/*
 * Checks how mid_System answers property queries: the locale key gives the platform's language,
 * and the other keys tried give null. The language source is shared static state, which the
 * fixture resets.
 */
#include "midp/mid_System.h"

#include <gtest/gtest.h>

#include "FrameworkTest.h"

namespace {

class SystemProperties : public FrameworkTest {
 protected:
  // Clears the source so that the English default test cannot see "ru" from another test.
  void TearDown() override {
    mid_System::setLanguageSource(nullptr);
    FrameworkTest::TearDown();
  }
};

TEST_F(SystemProperties, LocaleKeyIgnoresAsciiCaseAndGivesThePlatformLanguage) {
  mid_System::setLanguageSource([]() -> const char16_t* { return u"ru"; });
  com_Ref<mid_String> value;
  mid_System::getProperty(value.slot(), makeString(u"MICROEDITION.LOCALE").get());
  EXPECT_EQ(toU16(value.get()), u"ru");
  mid_System::getProperty(value.slot(), makeString(u"microedition.locale").get());
  EXPECT_EQ(toU16(value.get()), u"ru");
}

TEST_F(SystemProperties, LocaleIsEnglishUntilTheLanguageIsKnown) {
  com_Ref<mid_String> value;
  mid_System::getProperty(value.slot(), makeString(u"microedition.locale").get());
  EXPECT_EQ(toU16(value.get()), u"en");
}

TEST_F(SystemProperties, OtherKeysGiveNull) {
  com_Ref<mid_String> value = makeString(u"stale");
  mid_System::getProperty(value.slot(), makeString(u"microedition.platform").get());
  EXPECT_FALSE(value);
  // Refilled because the previous query emptied it; otherwise a call that did nothing would pass.
  value = makeString(u"stale");
  mid_System::getProperty(value.slot(), makeString(u"microedition.localeX").get());
  EXPECT_FALSE(value);
  mid_System::getProperty(value.slot(), nullptr);
  EXPECT_FALSE(value);
}

}  // namespace
