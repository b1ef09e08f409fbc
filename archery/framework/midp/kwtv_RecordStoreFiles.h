#pragma once

#include <cstdint>

#include "midp/mid_RecordStoreFiles.h"

class mid_ByteArrayOutputStream;
class mid_InputStream;

// Record-store files in the save directory: "<directory>/<name>", the name's
// characters taken by their low byte, at most MaxPath characters. A commit
// writes "<path>.new", flushes it to the disk and renames it over the old
// file, so a process killed at any moment leaves either image whole.
class kwtv_RecordStoreFiles : public mid_RecordStoreFiles {
 public:
  static constexpr int32_t MaxPath = 511;

  kwtv_RecordStoreFiles() = default;
  ~kwtv_RecordStoreFiles() override;
  kwtv_RecordStoreFiles(const kwtv_RecordStoreFiles&) = delete;
  kwtv_RecordStoreFiles& operator=(const kwtv_RecordStoreFiles&) = delete;

  // Null or empty names the working directory ("."), never the root.
  void setSaveDirectory(const char* directory);
  const char* saveDirectory() const { return m_directory; }

  void openInput(mid_DataInputStream** out, const mid_String* name) override;
  void closeInput() override;
  void openOutput(mid_DataOutputStream** out, const mid_String* name) override;
  bool commit() override;
  void remove(const mid_String* name) override;

  // Tests stop a commit between its steps (1 after the new image is
  // written, 2 after it reached the disk, 3 after the rename) to show that
  // every stop leaves a readable store.
  using CommitStep = void (*)(int32_t step);
  static void setCommitStepHook(CommitStep hook);

 private:
  // False when the path would be longer than MaxPath.
  bool makePath(char* out, const mid_String* name) const;

  mid_InputStream* m_input = nullptr;
  mid_ByteArrayOutputStream* m_output = nullptr;
  char m_directory[MaxPath + 1] = ".";
  char m_outputPath[MaxPath + 1] = {};
};
