/*
 * Offers a single acceleration sensor through the framework's sensor interfaces. A search by
 * quantity returns a one-element array prepared in the constructor, and opening the URL that its
 * element reports returns a connection. The manager keeps both the array and the connection until
 * it is destroyed. The data class is a separate buffer with its own write and read positions.
 */
#include "kwtvSensorManager.h"

#include <cstring>

#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_Ref.h"
#include "common/com_RefArray.h"
#include "kwtvText.h"
#include "midp/mid_String.h"

namespace {

constexpr const char* AccelerationQuantity = "acceleration";
constexpr const char* AccelerationUrl = "sensor:acceleration";

}  // namespace

com_ClassInfo* kwtv_SensorInfo::getClassInfo() {
  return com_ClassInfo::define<kwtv_SensorInfo, mid_Object, mid_SensorInfo>("kwtv_SensorInfo");
}
com_ClassInfo* kwtv_SensorInfo::getClass() const { return getClassInfo(); }
void kwtv_SensorInfo::getUrl(mid_String** out) { mid_String::create(out, AccelerationUrl); }

com_ClassInfo* kwtv_AccSensorConnection::getClassInfo() {
  return com_ClassInfo::define<kwtv_AccSensorConnection, mid_Object, mid_SensorConnection, mid_Connection>(
      "kwtv_AccSensorConnection");
}
com_ClassInfo* kwtv_AccSensorConnection::getClass() const { return getClassInfo(); }

com_ClassInfo* kwtv_SensorChannelInfo::getClassInfo() {
  return com_ClassInfo::define<kwtv_SensorChannelInfo, mid_Object, mid_SensorChannelInfo>("kwtv_SensorChannelInfo");
}
com_ClassInfo* kwtv_SensorChannelInfo::getClass() const { return getClassInfo(); }

com_ClassInfo* kwtv_SensorData::getClassInfo() {
  return com_ClassInfo::define<kwtv_SensorData, mid_Object, mid_SensorData>("kwtv_SensorData");
}
com_ClassInfo* kwtv_SensorData::getClass() const { return getClassInfo(); }

kwtv_SensorData::kwtv_SensorData(mid_SensorChannelInfo* channel) { com_store(&m_channel, channel); }
kwtv_SensorData::~kwtv_SensorData() { com_clear(&m_channel); }

// Sets the capacity and rewinds both positions; a negative count or a failed resize leaves the
// positions as they were. Old values stay in the storage but cannot be read, because reading stops
// at the number added since.
bool kwtv_SensorData::reset(int32_t count) {
  if (count < 0) return false;
  if (count != m_values.size() && !m_values.resize(count)) return false;
  m_count = 0;
  m_read = 0;
  return true;
}

// After reset(2), two adds succeed and a third returns false.
bool kwtv_SensorData::add(int32_t value) {
  if (m_count >= m_values.size()) return false;
  m_values[m_count++] = value;
  return true;
}

bool kwtv_SensorData::next(int32_t* value) {
  if (m_read >= m_count) return false;
  *value = m_values[m_read++];
  return true;
}

kwtvSensorManager::kwtvSensorManager() {
  m_infos = com_RefArray::create(1);
  if (m_infos == nullptr) return;
  // The member holds its own reference, which the destructor gives up.
  m_infos->addRef();
  com_Ref<kwtv_SensorInfo> info(new kwtv_SensorInfo());
  m_infos->set(0, static_cast<mid_Object*>(info.get()));
}

kwtvSensorManager::~kwtvSensorManager() {
  com_clear(&m_connection);
  com_clear(&m_infos);
}

void kwtvSensorManager::openConnection(mid_SensorConnection** out, const mid_String* url) {
  com_clear(out);
  if (!kwtv_textIs(url, AccelerationUrl)) return;
  // Every open returns this same object; its close does nothing, so one user closing it does not
  // affect another.
  if (m_connection == nullptr) com_store(&m_connection, new kwtv_AccSensorConnection());
  com_store(out, static_cast<mid_SensorConnection*>(m_connection));
}

void kwtvSensorManager::findSensors(com_RefArray** out, const mid_String* quantity, const mid_String* /*contextType*/) {
  // Only the quantity decides the match; the context type is ignored.
  if (kwtv_textIs(quantity, AccelerationQuantity))
    com_store(out, m_infos);
  else
    com_clear(out);
}
