// Pull tokenizer over a buffered character source. Once the error state is
// set, or the source has run out, every operation does nothing and reports 0.
#pragma once

#include <cstdint>

#include "ozm_Error.h"

class ozm_Input {
 public:
  enum NumberType { NUMBER_UNSIGNED = 0, NUMBER_SIGNED = 1, NUMBER_FLOAT = 2 };

  // Character classes of getToken's masks.
  enum : uint32_t {
    CLASS_BLANK = 0x1,
    CLASS_DIGIT = 0x2,
    CLASS_NUMBER = 0x4,
    CLASS_LETTER = 0x10,
    CLASS_UNDERSCORE = 0x20,  // token mask only
    CLASS_COMMA = 0x40,
    CLASS_SEMICOLON = 0x80,
    CLASS_DOT = 0x100,
    CLASS_COLON = 0x200,
    CLASS_PLUS = 0x400,
    CLASS_MINUS = 0x800,
    CLASS_OPEN_PAREN = 0x1000,
    CLASS_CLOSE_PAREN = 0x2000,
    CLASS_OPEN_BRACE = 0x4000,
    CLASS_CLOSE_BRACE = 0x8000,
    CLASS_OPEN_BRACKET = 0x10000,
    CLASS_CLOSE_BRACKET = 0x20000,
    CLASS_HASH = 0x40000,
    CLASS_ANY = 0x80000,  // token mask only
  };

  ozm_Input();
  virtual ~ozm_Input();
  ozm_Input(const ozm_Input&) = delete;
  ozm_Input& operator=(const ozm_Input&) = delete;

  // Total number of characters of the source.
  virtual int32_t size() = 0;
  // Refills the buffer; current == end afterwards means no more data.
  virtual void underflow() = 0;
  // Moves to an absolute character offset.
  virtual void doSeek(int32_t offset) = 0;

  int read(char& c);
  int peek(char& c);
  // Stores at most max bytes (no terminator), expanding character
  // references; a delimiter ends it and is consumed. Returns bytes stored.
  int read_str(char* buffer, int max, const char* delimiters);
  int read_c_str(char* buffer, int size, const char* delimiters);
  // As the read forms, then the position is restored; 1 when a byte was stored.
  int peek_str(char* buffer, int max, const char* delimiters);
  int peek_c_str(char* buffer, int size, const char* delimiters);
  int getToken(char* buffer, int size, uint32_t tokenMask, uint32_t terminatorMask, bool consume);
  // Matches text character by character; a mismatch or the end sets code
  // 1004 "expected token" with text as the object name and returns 0.
  int skipToken(const char* text);
  int skipCharacters(const char* set);
  int skipNotCharacters(const char* set);
  int skipSpaces();
  // The number's characters consumed, blanks included.
  int read(int32_t& value);
  int read(uint32_t& value);
  int read(float& value);
  int copyNumber(char* buffer, int length, NumberType kind);
  int readMore();

  ozm_ErrorState& getErrorState() { return m_errorState; }
  const ozm_ErrorState& getErrorState() const { return m_errorState; }
  bool isEndOfInput() const { return m_endOfInput != 0; }

 protected:
  char* m_bufferBegin;
  char* m_bufferEnd;
  char* m_current;
  // Absolute offset of the buffer's first character in the source.
  int32_t m_base;
  uint8_t m_endOfInput;
  ozm_ErrorState m_errorState;

 private:
  bool halted() const { return m_endOfInput != 0 || m_errorState.getCode() != 0; }
  // A character is waiting (refilling when needed); sets the end flag when not.
  bool available();
  void consumeOne();
  int32_t offset() const { return int32_t(m_current - m_bufferBegin) + m_base; }
  void restore(int32_t offset);
  template <class T>
  int readNumber(T& value, NumberType kind);
};

// Reads a caller-owned character buffer; the text is not copied and must
// outlive the input.
class ozm_CharBufferInput : public ozm_Input {
 public:
  ozm_CharBufferInput() = default;
  // length -1 measures the terminated text.
  ozm_CharBufferInput(const char* text, int32_t length) { setBuffer(text, length); }

  void setBuffer(const char* text, int32_t length);

  int32_t size() override { return m_length; }
  void underflow() override {}
  void doSeek(int32_t) override {}

 private:
  int32_t m_length = 0;
};
