/*
 * Keeps record stores in memory and mirrors them to the platform's backend as whole images.
 * Opening looks in the shared openStores list first, so opens of one name work on the same object,
 * and only a name not found there is loaded from its file. Changing calls check the state, alter
 * the records, then go through touch, which stamps the version and time and saves. Closing takes
 * one entry off the list, and the object refuses further calls once its last entry is gone.
 */
#include "midp/mid_RecordStore.h"

#include <cstdint>

#include "common/com_ByteArray.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_Exception.h"
#include "common/com_Ref.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "midp/mid_Platform.h"
#include "midp/mid_RecordStoreFiles.h"
#include "midp/mid_String.h"
#include "midp/mid_System.h"

namespace {

// One counted entry per open that was not closed yet; made on first use.
com_Vector<mid_RecordStore*>* openStores = nullptr;

// Null while no platform is set or it has no backend. Stores then live in memory only: load leaves
// them empty and save reports false.
mid_RecordStoreFiles* backend() {
  mid_Platform* platform = mid_Platform::get();
  return platform != nullptr ? platform->getRecordStoreFiles() : nullptr;
}

bool sameName(const mid_String* a, const mid_String* b) {
  if (a == nullptr || b == nullptr) return a == b;
  if (a->length() != b->length()) return false;
  for (int32_t i = 0; i < a->length(); ++i)
    if (a->charAt(i) != b->charAt(i)) return false;
  return true;
}

// Gives the first matching entry; a store opened twice is listed twice. The getName call raises on
// a closed store, so a store must leave the list before or as it is marked closed, which is the
// order closeRecordStore keeps.
int32_t findOpen(const mid_String* name) {
  if (openStores == nullptr) return -1;
  for (int32_t i = 0; i < openStores->size(); ++i) {
    mid_RecordStore* store = (*openStores)[i];
    com_Ref<mid_String> storeName;
    store->getName(storeName.slot());
    if (sameName(storeName.get(), name)) return i;
  }
  return -1;
}

// A copy of data[offset, offset + length) (length -1: up to the end), or
// null for null data. False with the exception raised for a bad range or a
// record the file image could not hold.
bool copyRange(com_ByteArray** out, const com_ByteArray* data, int32_t offset, int32_t length) {
  com_clear(out);
  if (data == nullptr) return true;
  // The -1 is resolved before the range check so that the computed length is checked too: 10 bytes
  // from offset 4 give a length of 6.
  if (length == -1) length = data->length() - offset;
  if (!com_checkArrayRange(data, offset, length)) return false;
  // The same limit as in load, so that a record accepted here can be read back from the file.
  if (length > mid_RecordStore::MaxRecordLength) {
    com_Exception::raise(com_Exception::RecordStoreException);
    return false;
  }
  com_store(out, com_ByteArray::create(data->data() + offset, length));
  if (*out == nullptr) {
    com_Exception::raise(com_Exception::OutOfMemoryError);
    return false;
  }
  return true;
}

}  // namespace

// The time set here lasts only until load finds an image and takes the time stored in it.
mid_RecordStore::mid_RecordStore() : m_lastModified(mid_System::currentTimeMillis()) {}

mid_RecordStore::~mid_RecordStore() {
  clearRecords();
  com_clear(&m_name);
}

com_ClassInfo* mid_RecordStore::getClassInfo() {
  return com_ClassInfo::define<mid_RecordStore, mid_Object>("mid_RecordStore");
}

com_ClassInfo* mid_RecordStore::getClass() const { return getClassInfo(); }

// A Record holds a plain pointer to counted bytes, so each reference must be dropped by hand
// before the vector forgets the entries.
void mid_RecordStore::clearRecords() {
  for (int32_t i = 0; i < m_records.size(); ++i) com_clear(&m_records[i].data);
  m_records.clear();
}

// --- the open-store list ------------------------------------------------------

void mid_RecordStore::openRecordStore(mid_RecordStore** out, const mid_String* name, bool /*create*/) {
  com_clear(out);
  if (name == nullptr) {
    com_Exception::raise(com_Exception::NullPointerException);
    return;
  }
  if (openStores == nullptr) openStores = new com_Vector<mid_RecordStore*>();
  com_Ref<mid_RecordStore> store;
  const int32_t index = findOpen(name);
  if (index >= 0) {
    // An already open store is shared, not read again, so its holders see each other's changes at
    // once.
    store.reset((*openStores)[index]);
  } else {
    store.reset(new mid_RecordStore());
    mid_String::create(&store->m_name, name);
    store->load();
    if (store->isCorrupt()) {
      // The new store is not in the list yet, so this delete is not refused as one of an open
      // store.
      deleteRecordStore(name);
      // A second object is needed because the failed load may have left the last id, version and
      // time of the damaged image in the first, along with its corrupt flag.
      store.reset(new mid_RecordStore());
      mid_String::create(&store->m_name, name);
    }
  }
  // Appended even when the store was already listed, so that each open is balanced by one close.
  // If this fails, out stays null as cleared at the start.
  if (!openStores->append(store.get())) {
    com_Exception::raise(com_Exception::OutOfMemoryError);
    return;
  }
  com_store(out, store.get());
}

void mid_RecordStore::deleteRecordStore(const mid_String* name) {
  if (findOpen(name) >= 0) {
    com_Exception::raise(com_Exception::RecordStoreException);
    return;
  }
  if (mid_RecordStoreFiles* files = backend()) files->remove(name);
}

void mid_RecordStore::releaseOpenStores() {
  delete openStores;
  // The null pointer makes the list functions treat every store as not open, and lets a later open
  // start a new list.
  openStores = nullptr;
}

int32_t mid_RecordStore::openStoreCount() { return openStores != nullptr ? openStores->size() : 0; }

void mid_RecordStore::closeRecordStore() {
  if (!checkOpen()) return;
  // The list's reference may be the last but the caller's.
  com_Ref<mid_RecordStore> self(this);
  // Removes one entry, then looks on for another. With the list A, B, A, the first close of A
  // leaves B, A and finds the second A, so the store stays open; the next close finds no more and
  // shuts it.
  bool further = false;
  bool removed = false;
  for (int32_t i = 0; openStores != nullptr && i < openStores->size(); ++i) {
    if ((*openStores)[i] != this) continue;
    if (!removed) {
      openStores->window(i, 1, 0);
      removed = true;
      // The following entry has moved into this index, so the loop must look at the same place
      // again.
      --i;
    } else {
      further = true;
      break;
    }
  }
  // A store that was never listed, such as one constructed directly, also gets here with no
  // further entry and closes on the first call.
  if (!further) m_open = 0;
}

// --- checks ---------------------------------------------------------------------

bool mid_RecordStore::checkOpen() {
  if (m_open != 0) return true;
  com_Exception::raise(com_Exception::RecordStoreNotOpenException);
  return false;
}

bool mid_RecordStore::checkWritable() {
  if (!checkOpen()) return false;
  if (m_writable != 0) return true;
  com_Exception::raise(com_Exception::SecurityException);
  return false;
}

// The position cannot be worked out from the id, because deletions close up the vector: after
// removing 2 from ids 1, 2, 3, id 3 sits at index 1.
int32_t mid_RecordStore::find(int32_t id) const {
  for (int32_t i = 0; i < m_records.size(); ++i)
    if (m_records[i].id == id) return i;
  return -1;
}

// --- records ----------------------------------------------------------------------

int32_t mid_RecordStore::addRecord(const com_ByteArray* data, int32_t offset, int32_t length) {
  if (!checkWritable()) return -1;
  // Ids are never reused and the file holds ids 1 to 16 only: a store that
  // is full, or has used up its ids, takes no more records.
  if (m_records.size() >= MaxRecords || m_lastId >= MaxRecords) {
    com_Exception::raise(com_Exception::RecordStoreException);
    return -1;
  }
  Record record{m_lastId + 1, nullptr};
  if (!copyRange(&record.data, data, offset, length)) return -1;
  if (!m_records.append(record)) {
    // The copy never reached the vector, so its reference must be dropped here or it would leak.
    com_clear(&record.data);
    com_Exception::raise(com_Exception::OutOfMemoryError);
    return -1;
  }
  // The id counts as used only once the record is in the vector; a failed add leaves the next id
  // as it was.
  m_lastId = record.id;
  touch();
  return record.id;
}

void mid_RecordStore::setRecord(int32_t id, const com_ByteArray* data, int32_t offset, int32_t length) {
  if (!checkWritable()) return;
  const int32_t index = find(id);
  if (index < 0) {
    com_Exception::raise(com_Exception::InvalidRecordIDException);
    return;
  }
  // The copy is made before the old bytes are released, so a bad range or lack of memory leaves
  // the record as it was.
  com_ByteArray* copy = nullptr;
  if (!copyRange(&copy, data, offset, length)) return;
  com_clear(&m_records[index].data);
  // The reference held by copy moves into the record, hence a plain assignment with no release
  // afterwards.
  m_records[index].data = copy;
  touch();
}

void mid_RecordStore::getRecord(com_ByteArray** out, int32_t id) {
  com_clear(out);
  if (!checkOpen()) return;
  const int32_t index = find(id);
  if (index < 0) {
    com_Exception::raise(com_Exception::InvalidRecordIDException);
    return;
  }
  const com_ByteArray* data = m_records[index].data;
  // Null without an exception means an empty record; an unknown id gives null too, but raises.
  if (data == nullptr) return;
  // The caller gets its own array, so writing to it cannot change the stored bytes behind the
  // version and the file.
  com_store(out, com_ByteArray::create(data->data(), data->length()));
}

void mid_RecordStore::deleteRecord(int32_t id) {
  if (!checkWritable()) return;
  const int32_t index = find(id);
  if (index < 0) {
    com_Exception::raise(com_Exception::InvalidRecordIDException);
    return;
  }
  // The bytes go first, since the entry holding their only pointer is removed next. The last id is
  // left alone, so this id does not come back.
  com_clear(&m_records[index].data);
  m_records.window(index, 1, 0);
  touch();
}

// --- queries ----------------------------------------------------------------------

int32_t mid_RecordStore::getNumRecords() { return checkOpen() ? m_records.size() : -1; }

int32_t mid_RecordStore::getRecordSize(int32_t id) {
  if (!checkOpen()) return 0;
  const int32_t index = find(id);
  if (index < 0) {
    com_Exception::raise(com_Exception::InvalidRecordIDException);
    return 0;
  }
  const com_ByteArray* data = m_records[index].data;
  return data != nullptr ? data->length() : 0;
}

// Counts record bytes only, not the ids and lengths stored around them. At most 16 times 65000, or
// 1040000, so the sum cannot overflow.
int32_t mid_RecordStore::getSize() {
  if (!checkOpen()) return 0;
  int32_t size = 0;
  for (int32_t i = 0; i < m_records.size(); ++i)
    if (m_records[i].data != nullptr) size += m_records[i].data->length();
  return size;
}

int32_t mid_RecordStore::getSizeAvailable() {
  checkOpen();
  return 0;
}

int32_t mid_RecordStore::getVersion() { return checkOpen() ? m_version : 0; }

int64_t mid_RecordStore::getLastModified() { return checkOpen() ? m_lastModified : 0; }

void mid_RecordStore::getName(mid_String** out) {
  com_clear(out);
  if (m_open == 0) {
    com_Exception::raise(com_Exception::RecordStoreNotOpenException);
    return;
  }
  com_store(out, m_name);
}

// Depends on the last id given out, not on the records present, so deleting the newest record does
// not lower it.
int32_t mid_RecordStore::getNextRecordID() { return checkOpen() ? m_lastId + 1 : 0; }

// --- the file image -------------------------------------------------------------

void mid_RecordStore::touch() {
  // The version comes from the file unchecked, so it may already be the
  // largest; it then starts again at a new store's first version rather
  // than overflow.
  m_version = m_version < INT32_MAX ? m_version + 1 : 1;
  m_lastModified = mid_System::currentTimeMillis();
  // Saved last, so that the image carries the new version and time.
  save();
}

// The order of these writes is the file format, and load reads the same sequence: header fields,
// record count, then id, length and bytes for each record, and the end word. A change here needs
// the same change there.
bool mid_RecordStore::save() {
  mid_RecordStoreFiles* files = backend();
  if (files == nullptr) return false;
  com_Ref<mid_DataOutputStream> out;
  files->openOutput(out.slot(), m_name);
  if (!out) return false;
  out->writeInt(StartWord);
  out->writeInt(m_lastId);
  // Carried unchanged from load to save, so that rewriting a file preserves the value it came
  // with.
  out->writeInt(m_storedWord);
  out->writeInt(m_version);
  out->writeLong(m_lastModified);
  out->writeInt(m_records.size());
  for (int32_t i = 0; i < m_records.size(); ++i) {
    com_ByteArray* data = m_records[i].data;
    out->writeInt(m_records[i].id);
    if (data != nullptr) {
      out->writeInt(data->length());
      out->write(data, 0, data->length());
    } else {
      // Null data and a zero-length array are stored alike; load creates no array for either.
      out->writeInt(0);
    }
  }
  out->writeInt(EndWord);
  return files->commit();
}

void mid_RecordStore::load() {
  mid_RecordStoreFiles* files = backend();
  if (files == nullptr) return;
  com_Ref<mid_DataInputStream> in;
  files->openInput(in.slot(), m_name);
  // No file is not an error: the store stays empty with its initial version and last id.
  if (!in) return;
  // Checked before any field is overwritten. This early return must close the input as well, to
  // pair with openInput.
  if (in->readInt() != StartWord) {
    m_corrupt = 1;
    files->closeInput();
    return;
  }
  m_lastId = in->readInt();
  m_storedWord = in->readInt();
  m_version = in->readInt();
  m_lastModified = in->readLong();
  if (m_lastId < 0 || m_lastId > MaxRecords) in->setError();
  // Read as unsigned so that one comparison catches negative counts too: -1 becomes 4294967295,
  // far above 16.
  const uint32_t count = static_cast<uint32_t>(in->readInt());
  clearRecords();
  if (count > static_cast<uint32_t>(MaxRecords)) {
    in->setError();
  } else if (!m_records.resize(static_cast<int32_t>(count))) {
    in->setError();
  } else {
    // One bit per id already met: id 3 sets 0x8. The range tests run before the shift, so it never
    // goes past bit 16.
    uint32_t seen = 0;
    for (uint32_t i = 0; i < count; ++i) {
      Record& record = m_records[static_cast<int32_t>(i)];
      record.id = in->readInt();
      // Unsigned for the same reason as the count; an oversized length stops the loop before
      // anything is allocated for it.
      const uint32_t length = static_cast<uint32_t>(in->readInt());
      if (length > static_cast<uint32_t>(MaxRecordLength)) {
        record.id = -1;
        in->setError();
        break;
      }
      if (length > 0) {
        com_store(&record.data, com_ByteArray::create(static_cast<int32_t>(length)));
        if (record.data == nullptr)
          in->setError();
        else
          in->readFully(record.data);
      }
      // Ids are unique, 1 to 16, and never above the last id given out:
      // deleted records leave gaps below it.
      if (record.id < 1 || record.id > MaxRecords || record.id > m_lastId || (seen & (1u << record.id)) != 0) {
        in->setError();
      } else {
        seen |= 1u << record.id;
      }
    }
  }
  if (in->readInt() != EndWord && in->hasError()) {
    m_corrupt = 1;
    clearRecords();
  }
  files->closeInput();
}
