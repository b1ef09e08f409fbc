/*
 * Checks a sensor manager that knows a single acceleration sensor, found by its quantity and
 * opened by its URL, and the buffer that carries sensor values. Unknown quantities and URLs give
 * an empty result, not an exception. The connection is shared between openings and delivers no
 * data.
 */
#include "kwtvSensorManager.h"

#include <gtest/gtest.h>

#include <string>

#include "common/com_Cast.h"
#include "common/com_Exception.h"
#include "common/com_Ref.h"
#include "common/com_RefArray.h"
#include "midp/mid_String.h"

namespace {

com_Ref<mid_String> sensorText(const char* s) {
  com_Ref<mid_String> out;
  mid_String::create(out.slot(), s);
  return out;
}

TEST(SensorManager, FindsOneAccelerationSensorAndNothingElse) {
  com_Exception::clear();
  kwtvSensorManager manager;
  com_Ref<com_RefArray> infos;
  manager.findSensors(infos.slot(), sensorText("acceleration").get(), nullptr);
  ASSERT_TRUE(infos);
  ASSERT_EQ(infos->length(), 1);
  mid_Object* object = static_cast<mid_Object*>(infos->get(0));
  ASSERT_TRUE(com_isInstance<mid_SensorInfo>(object));
  com_Ref<mid_SensorInfo> info;
  com_guardedCast(info.slot(), object);
  com_Ref<mid_String> url;
  info->getUrl(url.slot());
  EXPECT_EQ(std::u16string(url->chars(), static_cast<std::size_t>(url->length())), u"sensor:acceleration");

  // The quantity is matched exactly, including its case. The slot still holds the array found
  // above, so the check also shows that a search without a match empties it.
  for (const char* other : {"temperature", "Acceleration", ""}) {
    manager.findSensors(infos.slot(), sensorText(other).get(), nullptr);
    EXPECT_FALSE(infos) << other;
  }
  EXPECT_EQ(com_Exception::getPending(), nullptr);
}

TEST(SensorManager, OpeningTheSensorTwiceGivesTheSameConnection) {
  kwtvSensorManager manager;
  com_Ref<mid_SensorConnection> first, second, none;
  manager.openConnection(first.slot(), sensorText("sensor:acceleration").get());
  manager.openConnection(second.slot(), sensorText("sensor:acceleration").get());
  manager.openConnection(none.slot(), sensorText("sensor:gyro").get());
  ASSERT_TRUE(first);
  // Both references must lead to one object, so whatever one holder does to the connection also
  // affects the other.
  EXPECT_EQ(first.get(), second.get());
  EXPECT_FALSE(none);
  // A listener changes nothing: no data ever comes.
  first->setDataListener(nullptr, 8);
  first->removeDataListener();
}

TEST(SensorData, ResetAddAndReadBack) {
  com_Ref<kwtv_SensorChannelInfo> channel(new kwtv_SensorChannelInfo(2));
  com_Ref<kwtv_SensorData> data(new kwtv_SensorData(channel.get()));
  EXPECT_EQ(data->getChannelInfo()->getDataType(), 2);
  // The reset sets the room for two values: a third add is refused and leaves the first two
  // intact. Reading follows the order of adding, allRead turns true only after the second value,
  // and a negative size is refused.
  ASSERT_TRUE(data->reset(2));
  EXPECT_TRUE(data->add(5));
  EXPECT_TRUE(data->add(6));
  EXPECT_FALSE(data->add(7));
  int32_t value = 0;
  EXPECT_TRUE(data->next(&value));
  EXPECT_EQ(value, 5);
  EXPECT_FALSE(data->allRead());
  EXPECT_TRUE(data->next(&value));
  EXPECT_EQ(value, 6);
  EXPECT_TRUE(data->allRead());
  EXPECT_FALSE(data->next(&value));
  EXPECT_FALSE(data->reset(-1));
}

}  // namespace
