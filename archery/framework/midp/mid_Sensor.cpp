/*
 * Supplies the class records of the sensor interfaces. Each is defined directly under
 * com_Interface, so mid_SensorConnection is not a kind of mid_Connection: code holding one cannot
 * assume close is there without asking for the other.
 */
#include "midp/mid_Sensor.h"

#include "common/com_ClassInfo.h"

com_ClassInfo* mid_SensorInfo::getClassInfo() {
  return com_ClassInfo::define<mid_SensorInfo, com_Interface>("mid_SensorInfo");
}
com_ClassInfo* mid_SensorChannelInfo::getClassInfo() {
  return com_ClassInfo::define<mid_SensorChannelInfo, com_Interface>("mid_SensorChannelInfo");
}
com_ClassInfo* mid_SensorData::getClassInfo() {
  return com_ClassInfo::define<mid_SensorData, com_Interface>("mid_SensorData");
}
com_ClassInfo* mid_Connection::getClassInfo() {
  return com_ClassInfo::define<mid_Connection, com_Interface>("mid_Connection");
}
com_ClassInfo* mid_SensorConnection::getClassInfo() {
  return com_ClassInfo::define<mid_SensorConnection, com_Interface>("mid_SensorConnection");
}
