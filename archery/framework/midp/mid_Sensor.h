#pragma once

#include <cstdint>

#include "common/com_Interface.h"
#include "midp/mid_Object.h"

class com_RefArray;
class mid_String;

// The MIDP sensor API: sensors found by quantity, opened by URL.

class mid_SensorInfo : public com_Interface {
 public:
  static com_ClassInfo* getClassInfo();
  // Delivers the URL that opens the sensor.
  virtual void getUrl(mid_String** out) = 0;
};

class mid_SensorChannelInfo : public com_Interface {
 public:
  static com_ClassInfo* getClassInfo();
  virtual int32_t getDataType() = 0;
};

class mid_SensorData : public com_Interface {
 public:
  static com_ClassInfo* getClassInfo();
  virtual mid_SensorChannelInfo* getChannelInfo() = 0;
};

class mid_Connection : public com_Interface {
 public:
  static com_ClassInfo* getClassInfo();
  virtual void close() = 0;
};

class mid_SensorConnection : public com_Interface {
 public:
  static com_ClassInfo* getClassInfo();
  virtual void setDataListener(mid_Object* listener, int32_t bufferSize) = 0;
  virtual void removeDataListener() = 0;
};

// The platform's sensor manager (mid_Platform::getSensorManager).
class mid_SensorManager {
 public:
  virtual ~mid_SensorManager() = default;

  // Delivers the connection for `url`, or null. The manager keeps the
  // connection; the slot holds one more reference.
  virtual void openConnection(mid_SensorConnection** out, const mid_String* url) = 0;
  // Delivers an array of mid_SensorInfo objects, or null when no sensor
  // measures `quantity`.
  virtual void findSensors(com_RefArray** out, const mid_String* quantity, const mid_String* contextType) = 0;
};
