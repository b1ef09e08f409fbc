// Buffered text output stream. A derived class supplies the buffer and
// decides in flush/overflow where the text goes.
#pragma once

#include <cstddef>

class ozm_Output {
 public:
  ozm_Output() = default;
  virtual ~ozm_Output();

  virtual void flush() = 0;
  // Must make room in a full buffer; when it cannot, the rest of the text
  // being written is dropped.
  virtual void overflow() = 0;

  // Null text writes nothing.
  void write(const char* text);
  void write(const char* text, int length);
  // At most 509 characters; returns the formatted length.
  int printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // 63 dashes and a line feed.
  void writeSeparator();

 protected:
  char* m_bufferBegin = nullptr;
  // First position that may not be written.
  char* m_bufferEnd = nullptr;
  char* m_current = nullptr;
  // Writing this character flushes; 0 disables flushing.
  char m_flushChar = '\n';

 private:
  void writeChars(const char* text, size_t length, bool counted);
};

class ozm_ErrorState;
// Writes an error state as: text (code)[, message][ on object 'name'].
void ozm_Write(ozm_Output& out, const ozm_ErrorState& state);
