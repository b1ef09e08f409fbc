/*
 * Checks a calendar that keeps its date parts in a small indexed array, first as a plain store and
 * then as filled by getInstance. An index outside the fields leaves a pending Java-style exception
 * and alters nothing.
 */
#include "midp/mid_Calendar.h"

#include <gtest/gtest.h>

#include "FakePlatform.h"
#include "FrameworkTest.h"

namespace {

using Calendar = FrameworkTest;

TEST_F(Calendar, FieldsAreSetAndRead) {
  com_Ref<mid_Calendar> calendar(new mid_Calendar());
  // The values differ from field to field (10, 11 and so on), so two fields sharing a slot would
  // show up in the second loop.
  for (int32_t field = 0; field < mid_Calendar::FieldCount; ++field) calendar->set(field, 10 + field);
  for (int32_t field = 0; field < mid_Calendar::FieldCount; ++field) EXPECT_EQ(calendar->get(field), 10 + field);
  EXPECT_EQ(com_Exception::getPending(), nullptr);
}

TEST_F(Calendar, FieldFiveRaisesArrayIndexOutOfBoundsAndGivesZero) {
  com_Ref<mid_Calendar> calendar(new mid_Calendar());
  calendar->set(mid_Calendar::Year, 2013);
  EXPECT_EQ(calendar->get(5), 0);
  EXPECT_EQ(pendingName(), "java/lang/ArrayIndexOutOfBoundsException");
}

TEST_F(Calendar, SetOutsideTheFieldsChangesNothing) {
  com_Ref<mid_Calendar> calendar(new mid_Calendar());
  calendar->set(-1, 99);
  EXPECT_EQ(pendingName(), "java/lang/ArrayIndexOutOfBoundsException");
  // This call is made while the exception from index -1 is still pending. Neither call may disturb
  // a field, so the loop finds the initial zeros.
  calendar->set(5, 99);
  for (int32_t field = 0; field < mid_Calendar::FieldCount; ++field) EXPECT_EQ(calendar->get(field), 0);
}

// The date depends on when the test runs, so just the ranges are checked. Months count from 0 to
// 11.
TEST_F(Calendar, InstanceHoldsALocalDateInRange) {
  com_Ref<mid_Calendar> calendar;
  mid_Calendar::getInstance(calendar.slot());
  ASSERT_TRUE(calendar);
  EXPECT_GE(calendar->get(mid_Calendar::DayOfMonth), 1);
  EXPECT_LE(calendar->get(mid_Calendar::DayOfMonth), 31);
  EXPECT_GE(calendar->get(mid_Calendar::Month), 0);
  EXPECT_LE(calendar->get(mid_Calendar::Month), 11);
  EXPECT_GE(calendar->get(mid_Calendar::Hour), 0);
  EXPECT_LE(calendar->get(mid_Calendar::Hour), 23);
  EXPECT_GE(calendar->get(mid_Calendar::Minute), 0);
  EXPECT_LE(calendar->get(mid_Calendar::Minute), 59);
  EXPECT_GE(calendar->get(mid_Calendar::Year), 1970);
}

TEST_F(Calendar, InstanceIsFilledByThePlatformsCalendarPeer) {
  // The fake has to exist before getInstance asks the platform for the date. It answers 18:30 on
  // 24 December 2013, with December as month 11.
  FakePlatform platform;
  com_Ref<mid_Calendar> calendar;
  mid_Calendar::getInstance(calendar.slot());
  ASSERT_TRUE(calendar);
  EXPECT_EQ(calendar->get(mid_Calendar::DayOfMonth), 24);
  EXPECT_EQ(calendar->get(mid_Calendar::Month), 11);
  EXPECT_EQ(calendar->get(mid_Calendar::Year), 2013);
  EXPECT_EQ(calendar->get(mid_Calendar::Hour), 18);
  EXPECT_EQ(calendar->get(mid_Calendar::Minute), 30);
}

}  // namespace
