#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FakePlatform.h"
#include "RmsStore.h"
#include "ScratchFolder.h"
#include "common/com_ByteArray.h"
#include "midp/kwtv_RecordStoreFiles.h"
#include "midp/mid_RecordStore.h"

// The fake platform with real record-store files in a scratch folder of the
// running test. The open-store list is dropped at the end, so every test
// starts with no store open.
class RecordStorePlatform : public FakePlatform {
 public:
  RecordStorePlatform() : folder("rms") { files.setSaveDirectory(folder.path().c_str()); }
  ~RecordStorePlatform() override { mid_RecordStore::releaseOpenStores(); }

  mid_RecordStoreFiles* getRecordStoreFiles() override { return &files; }

  std::string path(const std::string& name) const { return folder.file(name); }

  std::vector<uint8_t> read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  bool exists(const std::string& name) const { return std::ifstream(path(name)).good(); }
  void write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(path(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Writes the store file a text description (rmstool's) gives.
  void writeText(const std::string& name, const std::string& description) const {
    rms::StoreImage image;
    std::string error;
    if (!rms::parseText(description, &image, &error)) ADD_FAILURE() << error;
    write(name, rms::encode(image));
  }

  test_scratch::Folder folder;
  kwtv_RecordStoreFiles files;
};

inline com_Ref<com_ByteArray> bytesOf(const std::vector<uint8_t>& bytes) {
  com_Ref<com_ByteArray> array;
  com_store(array.slot(), com_ByteArray::create(bytes.data(), static_cast<int32_t>(bytes.size())));
  return array;
}

inline std::vector<uint8_t> vectorOf(const com_ByteArray* array) {
  if (array == nullptr) return {};
  return std::vector<uint8_t>(array->data(), array->data() + array->length());
}
