#pragma once

#include <cstdint>

#include "common/com_Vector.h"
#include "midp/mid_Sensor.h"

class com_RefArray;
class mid_String;

// The one sensor of this TV: an acceleration sensor that can be found and
// opened but never delivers data (no platform source feeds it).
class kwtv_SensorInfo : public mid_Object, public mid_SensorInfo {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  void getUrl(mid_String** out) override;
};

class kwtv_AccSensorConnection : public mid_Object, public mid_SensorConnection, public mid_Connection {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  void setDataListener(mid_Object* /*listener*/, int32_t /*bufferSize*/) override {}
  void removeDataListener() override {}
  void close() override {}
};

class kwtv_SensorChannelInfo : public mid_Object, public mid_SensorChannelInfo {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  explicit kwtv_SensorChannelInfo(int32_t dataType = 0) : m_dataType(dataType) {}
  int32_t getDataType() override { return m_dataType; }

 private:
  int32_t m_dataType;
};

// A buffer of values of one channel. Nothing in this program fills one.
class kwtv_SensorData : public mid_Object, public mid_SensorData {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  kwtv_SensorData() = default;
  explicit kwtv_SensorData(mid_SensorChannelInfo* channel);
  ~kwtv_SensorData() override;

  mid_SensorChannelInfo* getChannelInfo() override { return m_channel; }
  // Empties the buffer for `count` values.
  bool reset(int32_t count);
  // False when the buffer is full.
  bool add(int32_t value);
  // The next value in the order added; false when all were read.
  bool next(int32_t* value);
  bool allRead() const { return m_read >= m_count; }

 private:
  mid_SensorChannelInfo* m_channel = nullptr;
  com_Vector<int32_t> m_values;
  int32_t m_count = 0;
  int32_t m_read = 0;
};

// The platform's sensor manager (created and deleted by the application).
class kwtvSensorManager : public mid_SensorManager {
 public:
  kwtvSensorManager();
  ~kwtvSensorManager() override;
  kwtvSensorManager(const kwtvSensorManager&) = delete;
  kwtvSensorManager& operator=(const kwtvSensorManager&) = delete;

  void openConnection(mid_SensorConnection** out, const mid_String* url) override;
  void findSensors(com_RefArray** out, const mid_String* quantity, const mid_String* contextType) override;

 private:
  com_RefArray* m_infos = nullptr;
  // Made on the first open, then kept.
  kwtv_AccSensorConnection* m_connection = nullptr;
};
