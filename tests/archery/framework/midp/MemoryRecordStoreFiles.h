/*
 * Keeps one record-store file in a byte vector and serves it through the stream interfaces. File
 * names are ignored, so different names reach the same bytes. Written data collects in an output
 * stream and replaces the file at commit, which therefore needs openOutput before it.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "common/com_ByteArray.h"
#include "common/com_Cast.h"
#include "common/com_Ref.h"
#include "midp/mid_ByteArrayInputStream.h"
#include "midp/mid_ByteArrayOutputStream.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "midp/mid_RecordStoreFiles.h"

// The record-store backend over one file held in memory, for fuzz targets
// that feed a store through the reader.
class MemoryRecordStoreFiles : public mid_RecordStoreFiles {
 public:
  std::vector<uint8_t> file;
  // Tells a missing file from an empty one. Set it together with file when supplying input.
  bool exists = false;

  // A missing file leaves null in out.
  void openInput(mid_DataInputStream** out, const mid_String*) override {
    com_clear(out);
    if (!exists) return;
    com_Ref<com_ByteArray> bytes(com_ByteArray::create(file.data(), static_cast<int32_t>(file.size())));
    m_input.reset(new mid_ByteArrayInputStream(bytes.get()));
    com_store(out, new mid_DataInputStream(m_input.get()));
  }
  void closeInput() override { m_input.reset(); }
  void openOutput(mid_DataOutputStream** out, const mid_String*) override {
    m_output.reset(new mid_ByteArrayOutputStream(32));
    com_store(out, new mid_DataOutputStream(m_output.get()));
  }
  bool commit() override {
    com_Ref<com_ByteArray> bytes;
    m_output->toByteArray(bytes.slot());
    // Copies the bytes, because the array is released on return.
    file.assign(bytes->data(), bytes->data() + bytes->length());
    exists = true;
    m_output.reset();
    return true;
  }
  void remove(const mid_String*) override {
    file.clear();
    exists = false;
  }

 private:
  com_Ref<mid_InputStream> m_input;
  com_Ref<mid_ByteArrayOutputStream> m_output;
};
