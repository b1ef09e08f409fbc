// Record-store files lie in the save directory, where anything may have
// written them: any bytes read as a store must give either a store whose
// records can all be read, or a corrupt one that is replaced by an empty
// store. A store that was accepted and is then changed legally must read
// back equal at its next open (the files go through memory here, so the
// reader is what runs).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/com_ByteArray.h"
#include "common/com_Exception.h"
#include "common/com_Ref.h"
#include "midp/FakePlatform.h"
#include "midp/MemoryRecordStoreFiles.h"
#include "midp/mid_ByteArrayInputStream.h"
#include "midp/mid_ByteArrayOutputStream.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "midp/mid_RecordStore.h"
#include "midp/mid_RecordStoreFiles.h"

namespace {

class FuzzPlatform : public FakePlatform {
 public:
  mid_RecordStoreFiles* getRecordStoreFiles() override { return &files; }
  MemoryRecordStoreFiles files;
};

std::vector<std::vector<uint8_t>> readAll(mid_RecordStore* store, std::vector<int32_t>* ids) {
  std::vector<std::vector<uint8_t>> records;
  ids->clear();
  for (int32_t id = 1; id <= mid_RecordStore::MaxRecords; ++id) {
    com_Exception::clear();
    com_Ref<com_ByteArray> got;
    store->getRecord(got.slot(), id);
    if (com_Exception::getPending() != nullptr) continue;
    ids->push_back(id);
    records.emplace_back(got ? std::vector<uint8_t>(got->data(), got->data() + got->length()) : std::vector<uint8_t>());
    if (static_cast<int32_t>(records.back().size()) != store->getRecordSize(id)) std::abort();
  }
  com_Exception::clear();
  if (static_cast<int32_t>(ids->size()) != store->getNumRecords()) std::abort();
  return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  com_Exception::clear();
  FuzzPlatform platform;
  platform.files.file.assign(data, data + size);
  platform.files.exists = true;
  com_Ref<mid_String> name;
  mid_String::create(name.slot(), "s");
  {
    com_Ref<mid_RecordStore> store;
    mid_RecordStore::openRecordStore(store.slot(), name.get(), true);
    if (!store || store->isCorrupt()) std::abort();
    std::vector<int32_t> ids;
    std::vector<std::vector<uint8_t>> records = readAll(store.get(), &ids);
    // A legal change: a record of the input's last byte, when there is room.
    const uint8_t extra[1] = {size > 0 ? data[size - 1] : uint8_t{0}};
    com_Ref<com_ByteArray> bytes(com_ByteArray::create(extra, 1));
    const int32_t id = store->addRecord(bytes.get(), 0, 1);
    com_Exception::clear();
    if (id > 0) {
      ids.push_back(id);
      records.push_back({extra[0]});
    } else if (!ids.empty()) {
      store->deleteRecord(ids.front());
      ids.erase(ids.begin());
      records.erase(records.begin());
    }
    store->closeRecordStore();
    com_Exception::clear();
    com_Ref<mid_RecordStore> again;
    mid_RecordStore::openRecordStore(again.slot(), name.get(), true);
    std::vector<int32_t> idsAgain;
    if (readAll(again.get(), &idsAgain) != records || idsAgain != ids) std::abort();
    again->closeRecordStore();
  }
  mid_RecordStore::releaseOpenStores();
  com_Exception::clear();
  return 0;
}
