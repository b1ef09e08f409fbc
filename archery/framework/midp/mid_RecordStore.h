#pragma once

#include <cstdint>

#include "common/com_Vector.h"
#include "midp/mid_Object.h"

class com_ByteArray;
class mid_String;

// A named set of at most 16 byte records with ids 1 to 16, kept as one file
// image by the platform's record-store backend. Every change writes the
// whole image at once; the file is read and checked when the store is
// first opened, and a file that fails the checks is deleted.
//
// Exceptions are raised through com_Exception; failing calls return -1,
// 0 or null.
class mid_RecordStore : public mid_Object {
 public:
  static constexpr int32_t StartWord = 0x53544F52;  // "STOR"
  static constexpr int32_t EndWord = 0x53454E44;    // "SEND"
  static constexpr int32_t MaxRecords = 16;
  static constexpr int32_t MaxRecordLength = 65000;

  // An unnamed, empty, open store.
  mid_RecordStore();
  ~mid_RecordStore() override;

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  // The open store of that name, else the store read from its file (a
  // missing file gives an empty store, a damaged one is deleted first). The
  // create flag is not consulted.
  static void openRecordStore(mid_RecordStore** out, const mid_String* name, bool create);
  // Refused (RecordStoreException) while a store of that name is open.
  static void deleteRecordStore(const mid_String* name);
  // Drops the open-store list at shutdown.
  static void releaseOpenStores();
  // How many opens of stores are not closed yet.
  static int32_t openStoreCount();

  void closeRecordStore();
  // A length of -1 takes the whole array; null data makes an empty record.
  int32_t addRecord(const com_ByteArray* data, int32_t offset, int32_t length);
  void setRecord(int32_t id, const com_ByteArray* data, int32_t offset, int32_t length);
  // A copy of the record's bytes; null for an empty record.
  void getRecord(com_ByteArray** out, int32_t id);
  void deleteRecord(int32_t id);

  int32_t getNumRecords();
  int32_t getRecordSize(int32_t id);
  int32_t getSize();
  int32_t getSizeAvailable();
  int32_t getVersion();
  int64_t getLastModified();
  void getName(mid_String** out);
  int32_t getNextRecordID();

  bool isOpen() const { return m_open != 0; }
  bool isCorrupt() const { return m_corrupt != 0; }

  // Reads the named file into this new store; sets the corrupt flag when
  // the image fails its checks.
  void load();
  // Writes the whole image; false when the backend could not store it.
  bool save();

 private:
  struct Record {
    int32_t id;
    // Counted; null for an empty record.
    com_ByteArray* data;
  };

  // Index of the record with that id, -1 when none.
  int32_t find(int32_t id) const;
  // The common checks of changing calls: open and writable.
  bool checkWritable();
  bool checkOpen();
  // Version + 1, the time, then the file.
  void touch();
  void clearRecords();

  com_Vector<Record> m_records;
  int32_t m_lastId = 0;
  uint8_t m_writable = 1;
  int32_t m_storedWord = 1;
  int32_t m_version = 1;
  int64_t m_lastModified = 0;
  mid_String* m_name = nullptr;
  uint8_t m_open = 1;
  uint8_t m_corrupt = 0;
};
