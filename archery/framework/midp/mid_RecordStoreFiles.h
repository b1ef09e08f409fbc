#pragma once

class mid_DataInputStream;
class mid_DataOutputStream;
class mid_String;

// Where record stores keep their file images. The platform owns the one
// backend (mid_Platform::getRecordStoreFiles); a store reads its whole file
// through openInput/closeInput and writes a whole new image through
// openOutput/commit. The streams it delivers stay valid until the matching
// closeInput or commit.
class mid_RecordStoreFiles {
 public:
  virtual ~mid_RecordStoreFiles() = default;
  // A reader over the whole file, or null when there is none.
  virtual void openInput(mid_DataInputStream** out, const mid_String* name) = 0;
  virtual void closeInput() = 0;
  // A writer collecting the next image of the named store.
  virtual void openOutput(mid_DataOutputStream** out, const mid_String* name) = 0;
  // Replaces the file by what was written since openOutput: the old image
  // or the new one, never a mixture. False (and the file unchanged) when
  // it could not be written.
  virtual bool commit() = 0;
  virtual void remove(const mid_String* name) = 0;
};
