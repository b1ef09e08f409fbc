/*
 * Reads and writes numbered save slots as records of one record store, and supplies the readers
 * and writers for the values inside them. A caller saves by filling a byte stream and passing its
 * bytes to saveSlot, and loads by reading the stream from loadSlot in the same order. The clamping
 * readers replace a bad value and mark the stream, so a caller can read a whole record and test
 * hasError once at the end.
 */
#include "ap_RMS.h"

#include <cstdint>

#include "common/com_ByteArray.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_LogStream.h"
#include "common/com_Ref.h"
#include "m3g/m3g_Transform.h"
#include "midp/mid_ByteArrayInputStream.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "midp/mid_RecordStore.h"
#include "midp/mid_String.h"

ap_RMS::ap_RMS(const char16_t* storeName) { mid_String::create(&m_name, storeName); }

ap_RMS::~ap_RMS() { com_clear(&m_name); }

com_ClassInfo* ap_RMS::getClassInfo() { return com_ClassInfo::define<ap_RMS, mid_Object>("ap_RMS"); }

com_ClassInfo* ap_RMS::getClass() const { return getClassInfo(); }

// The result is cleared first, so it stays null when the store does not open, n is below 1 or past
// the last record, or the record is empty.
void ap_RMS::loadSlot(int32_t n, mid_DataInputStream** out) {
  com_clear(out);
  com_Ref<mid_RecordStore> store;
  mid_RecordStore::openRecordStore(store.slot(), m_name, true);
  if (!store) return;
  if (n >= 1 && store->getNumRecords() >= n) {
    com_Ref<com_ByteArray> bytes;
    store->getRecord(bytes.slot(), n);
    if (bytes && bytes->length() > 0) {
      com_Ref<mid_ByteArrayInputStream> source(new mid_ByteArrayInputStream(bytes.get()));
      com_store(out, new mid_DataInputStream(source.get()));
      com_LogStream::get(com_LogStream::Information).write("Loading slot #").write(n).write("...\n");
    }
  }
  store->closeRecordStore();
}

bool ap_RMS::saveSlot(int32_t n, const com_ByteArray* bytes) {
  const int32_t length = bytes != nullptr ? bytes->length() : 0;
  if (length > mid_RecordStore::MaxRecordLength) {
    com_LogStream::get(com_LogStream::Error)
        .write("ap_RMS::saveSlot(): slot #")
        .write(n)
        .write(" refused, ")
        .write(length)
        .write(" bytes\n");
    // clearSlot opens and closes the store itself, so it runs before this method opens it.
    clearSlot(n);
    return false;
  }
  com_Ref<mid_RecordStore> store;
  mid_RecordStore::openRecordStore(store.slot(), m_name, true);
  if (!store) return false;
  // Record n must exist before it can be set: with one record and n = 3, empty records 2 and 3 are
  // added. A failed addRecord ends the loop, which might otherwise never reach n.
  while (store->getNumRecords() < n)
    if (store->addRecord(nullptr, 0, 0) < 0) break;
  // Counted again because the padding may have stopped early; this also turns away n below 1.
  bool stored = n >= 1 && store->getNumRecords() >= n;
  if (stored) {
    store->setRecord(n, bytes, 0, length);
    // A store whose ids have gaps may lack record n however many records
    // it holds (ids are never given again): then nothing was stored.
    stored = store->getRecordSize(n) == length;
  }
  store->closeRecordStore();
  if (!stored)
    com_LogStream::get(com_LogStream::Error).write("ap_RMS::saveSlot(): slot #").write(n).write(" not stored\n");
  return stored;
}

// The record is emptied rather than deleted, so loadSlot reports the slot as null and saveSlot can
// set the same record again.
void ap_RMS::clearSlot(int32_t n) {
  com_Ref<mid_RecordStore> store;
  mid_RecordStore::openRecordStore(store.slot(), m_name, true);
  if (!store) return;
  if (n >= 1 && store->getNumRecords() >= n) store->setRecord(n, nullptr, 0, 0);
  store->closeRecordStore();
}

namespace {

// A value outside [min, max] becomes the bound it passed and marks the
// stream; NaN compares false both ways and passes.
template <class T>
T clampRead(mid_DataInputStream* in, T value, T min, T max) {
  // For example, 512 read with the bounds 0 and 300 becomes 300 and marks the stream.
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

}  // namespace

int32_t ap_UtilsRMS::readInt(mid_DataInputStream* in, int32_t min, int32_t max) {
  return clampRead(in, in->readInt(), min, max);
}

int32_t ap_UtilsRMS::readNonNegativeInt(mid_DataInputStream* in) { return readInt(in, 0, INT32_MAX); }

float ap_UtilsRMS::readFloat(mid_DataInputStream* in, float min, float max) {
  return clampRead(in, in->readFloat(), min, max);
}

void ap_UtilsRMS::writeVector(mid_DataOutputStream* out, const float xyz[3]) {
  for (int i = 0; i < 3; ++i) out->writeFloat(xyz[i]);
}

void ap_UtilsRMS::readVector(mid_DataInputStream* in, float xyz[3], float limit) {
  for (int i = 0; i < 3; ++i) xyz[i] = readFloat(in, -limit, limit);
}

void ap_UtilsRMS::writeTransform(mid_DataOutputStream* out, m3g_Transform* transform) {
  const bool identity = transform->isKnownIdentity();
  out->writeBoolean(identity);
  if (!identity)
    for (float value : transform->m) out->writeFloat(value);
}

void ap_UtilsRMS::readTransform(mid_DataInputStream* in, m3g_Transform* transform, float limit) {
  if (in->readBoolean()) {
    transform->setIdentity();
    return;
  }
  // The elements are collected here and set in one go. The transform gets the matrix even after an
  // element was clamped, so the caller has to test the stream.
  float values[16];
  for (float& value : values) value = readFloat(in, -limit, limit);
  transform->set(values);
}
