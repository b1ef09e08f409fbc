#include "ap_RMS.h"

#include <cstdint>

#include "common/com_ByteArray.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_Ref.h"
#include "midp/mid_ByteArrayInputStream.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_RecordStore.h"
#include "midp/mid_String.h"

ap_RMS::ap_RMS(const char16_t* storeName) { mid_String::create(&m_name, storeName); }

ap_RMS::~ap_RMS() { com_clear(&m_name); }

com_ClassInfo* ap_RMS::getClassInfo() { return com_ClassInfo::define<ap_RMS, mid_Object>("ap_RMS"); }

com_ClassInfo* ap_RMS::getClass() const { return getClassInfo(); }

void ap_RMS::loadSlot(int32_t n, mid_DataInputStream** out) {
  com_clear(out);
  com_Ref<mid_RecordStore> store;
  mid_RecordStore::openRecordStore(store.slot(), m_name, true);
  if (!store) return;
  if (n >= 1 && store->getNumRecords() >= n) {
    com_Ref<com_ByteArray> bytes;
    store->getRecord(bytes.slot(), n);
    if (!bytes) bytes.reset(com_ByteArray::create(0));
    com_Ref<mid_ByteArrayInputStream> source(new mid_ByteArrayInputStream(bytes.get()));
    com_store(out, new mid_DataInputStream(source.get()));
  }
  store->closeRecordStore();
}

void ap_RMS::saveSlot(int32_t n, const com_ByteArray* bytes) {
  com_Ref<mid_RecordStore> store;
  mid_RecordStore::openRecordStore(store.slot(), m_name, true);
  if (!store) return;
  while (store->getNumRecords() < n)
    if (store->addRecord(nullptr, 0, 0) < 0) break;
  if (store->getNumRecords() >= n) store->setRecord(n, bytes, 0, bytes != nullptr ? bytes->length() : 0);
  store->closeRecordStore();
}

void ap_RMS::clearSlot(int32_t n) {
  com_Ref<mid_RecordStore> store;
  mid_RecordStore::openRecordStore(store.slot(), m_name, true);
  if (!store) return;
  if (n >= 1 && store->getNumRecords() >= n) store->setRecord(n, nullptr, 0, 0);
  store->closeRecordStore();
}

int32_t ap_UtilsRMS::readInt(mid_DataInputStream* in, int32_t min, int32_t max) {
  const int32_t value = in->readInt();
  if (value < min) {
    in->setError();
    return min;
  }
  if (value > max) {
    in->setError();
    return max;
  }
  return value;
}

int32_t ap_UtilsRMS::readNonNegativeInt(mid_DataInputStream* in) { return readInt(in, 0, INT32_MAX); }
