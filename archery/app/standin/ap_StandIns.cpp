#include "standin/ap_StandIns.h"

#include "ap_RMS.h"
#include "common/com_ByteArray.h"
#include "common/com_ClassInfo.h"
#include "common/com_LogStream.h"
#include "common/com_Ref.h"
#include "midp/mid_ByteArrayOutputStream.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"

com_ClassInfo* ap_DebugTools::getClassInfo() {
  return com_ClassInfo::define<ap_DebugTools, mid_Object>("ap_DebugTools");
}
com_ClassInfo* ap_DebugTools::getClass() const { return getClassInfo(); }

com_ClassInfo* ap_Statistics::getClassInfo() {
  return com_ClassInfo::define<ap_Statistics, mid_Object>("ap_Statistics");
}
com_ClassInfo* ap_Statistics::getClass() const { return getClassInfo(); }

void ap_Statistics::saveState() {
  ++saves;
  com_Ref<mid_ByteArrayOutputStream> bytes(new mid_ByteArrayOutputStream(32));
  com_Ref<mid_DataOutputStream> out(new mid_DataOutputStream(bytes.get()));
  out->writeInt(Version);
  com_Ref<com_ByteArray> record;
  bytes->toByteArray(record.slot());
  com_Ref<ap_RMS> slots(new ap_RMS());
  slots->saveSlot(2, record.get());
}

void ap_Statistics::loadState() {
  com_Ref<ap_RMS> slots(new ap_RMS());
  com_Ref<mid_DataInputStream> in;
  slots->loadSlot(2, in.slot());
  int32_t version = 0;
  if (in) version = in->readInt();
  if (in && !in->hasError() && (version == 45 || version == 51 || version == 53)) {
    loadedVersion = version;
    return;
  }
  // No usable records: they are reset, which sets the first-run mark.
  firstRunMark = true;
}
