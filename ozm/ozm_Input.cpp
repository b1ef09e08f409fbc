/*
 * Turns a window of buffered characters into strings, class-based tokens and numbers.
 * Single-character reads go through available, which asks the derived source to refill through
 * underflow, and consumeOne, which advances and notices the end; the longer reads are built on
 * these. The window pointers, m_base, the end flag and the error state are shared by the reading
 * methods. Peeking saves the absolute offset, reads as usual and hands the offset to restore,
 * which also takes back an end flag set on the way.
 */
#include "ozm_Input.h"

#include <cstring>

#include "ozm_StringUtils.h"

namespace {

// The NUL test is needed because strchr also finds the terminator of set, so '\0' would otherwise
// belong to any set.
bool inSet(const char* set, char c) { return set != nullptr && c != '\0' && std::strchr(set, c) != nullptr; }

// A character can carry several classes: 'e' gives ANY, LETTER and NUMBER (0x80014), '5' gives
// ANY, DIGIT and NUMBER (0x80006). A mask therefore matches when it shares one bit with the
// result.
uint32_t classOf(char ch) {
  unsigned char c = static_cast<unsigned char>(ch);
  uint32_t cls = ozm_Input::CLASS_ANY;
  if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0xA0) cls |= ozm_Input::CLASS_BLANK;
  if (c >= '0' && c <= '9') cls |= ozm_Input::CLASS_DIGIT | ozm_Input::CLASS_NUMBER;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) cls |= ozm_Input::CLASS_LETTER;
  switch (c) {
    case '_': cls |= ozm_Input::CLASS_UNDERSCORE; break;
    case ',': cls |= ozm_Input::CLASS_COMMA; break;
    case ';': cls |= ozm_Input::CLASS_SEMICOLON; break;
    case '.': cls |= ozm_Input::CLASS_DOT | ozm_Input::CLASS_NUMBER; break;
    case ':': cls |= ozm_Input::CLASS_COLON; break;
    case '+': cls |= ozm_Input::CLASS_PLUS | ozm_Input::CLASS_NUMBER; break;
    case '-': cls |= ozm_Input::CLASS_MINUS | ozm_Input::CLASS_NUMBER; break;
    case 'e':
    case 'E': cls |= ozm_Input::CLASS_NUMBER; break;
    case '(': cls |= ozm_Input::CLASS_OPEN_PAREN; break;
    case ')': cls |= ozm_Input::CLASS_CLOSE_PAREN; break;
    case '{': cls |= ozm_Input::CLASS_OPEN_BRACE; break;
    case '}': cls |= ozm_Input::CLASS_CLOSE_BRACE; break;
    case '[': cls |= ozm_Input::CLASS_OPEN_BRACKET; break;
    case ']': cls |= ozm_Input::CLASS_CLOSE_BRACKET; break;
    case '#': cls |= ozm_Input::CLASS_HASH; break;
    default: break;
  }
  return cls;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

ozm_Input::ozm_Input() : m_bufferBegin(nullptr), m_bufferEnd(nullptr), m_current(nullptr), m_base(0), m_endOfInput(0) {}

ozm_Input::~ozm_Input() = default;

bool ozm_Input::available() {
  if (m_current < m_bufferEnd) return true;
  underflow();
  if (m_current < m_bufferEnd) return true;
  m_endOfInput = 1;
  return false;
}

// Takes the next character; refills right away when it was the last one,
// so the end flag is set as soon as the source's last character is read.
void ozm_Input::consumeOne() {
  ++m_current;
  if (m_current == m_bufferEnd) {
    underflow();
    if (m_current == m_bufferEnd) m_endOfInput = 1;
  }
}

// Inside the window this is a pointer move: with m_base 100 and 50 characters held, position 120
// becomes m_bufferBegin + 20. The end flag is recomputed, since the read being undone may have set
// it. A refill in between can have moved the window past the position, and then the source has to
// seek.
void ozm_Input::restore(int32_t position) {
  int32_t held = int32_t(m_bufferEnd - m_bufferBegin);
  if (position >= m_base && position <= m_base + held) {
    m_current = m_bufferBegin + (position - m_base);
    m_endOfInput = m_current == m_bufferEnd ? 1 : 0;
  } else {
    doSeek(position);
  }
}

// Still returns 1 for the last character, although consumeOne has by then set the end flag; the
// next call is the one that returns 0.
int ozm_Input::read(char& c) {
  if (halted() || !available()) return 0;
  c = *m_current;
  consumeOne();
  return 1;
}

int ozm_Input::peek(char& c) {
  if (halted() || !available()) return 0;
  c = *m_current;
  return 1;
}

int ozm_Input::read_str(char* buffer, int max, const char* delimiters) {
  if (halted() || max <= 0) return 0;
  int stored = 0;
  int consumed = 0;
  // Never more than max bytes, whatever a reference expands to.
  auto store = [&](char b) {
    if (stored < max) buffer[stored++] = b;
  };
  // The limit counts characters taken from the source, not bytes stored. With max 5 and "&abc;de"
  // the reference uses up all five, so "de" stays unread even if the reference becomes a single
  // byte.
  while (consumed < max) {
    char c;
    if (!read(c)) break;
    ++consumed;
    if (inSet(delimiters, c)) break;
    if (c != '&') {
      store(c);
      continue;
    }
    // The '&' was the source's last character, so it cannot start a reference and is kept as text.
    if (halted()) {
      store('&');
      continue;
    }
    // The reference name runs to ';', '&' or a blank (consumed), at most 254
    // characters with its terminator.
    char name[255];
    int nameLength = 0;
    int nameConsumed = 0;
    char terminator = '\0';
    bool terminated = false;
    while (nameConsumed < 254) {
      char d;
      if (!read(d)) break;
      ++nameConsumed;
      if (d == ';' || d == '&' || d == ' ') {
        terminator = d;
        terminated = true;
        break;
      }
      name[nameLength++] = d;
    }
    name[nameLength] = '\0';
    consumed += nameConsumed;
    uint16_t code = 0;
    if (nameLength == 0) {
      store('&');
    } else if (ozm_convertEntity(name, &code)) {
      // A 16-bit code takes at most three bytes in UTF-8.
      char bytes[4];
      int n = ozm_EncodeUTF8(code, bytes);
      for (int k = 0; k < n; ++k) store(bytes[k]);
    } else {
      // A name that does not convert is put back as read, "&foo;" giving five bytes if they fit.
      // At the end of the source there was no terminator, so none is added.
      int storedBefore = stored;
      store('&');
      for (int k = 0; k < nameLength; ++k) store(name[k]);
      if (terminated && storedBefore + nameLength < max) store(terminator);
    }
  }
  return stored;
}

// One byte is held back for the terminator; size 1 therefore reads nothing and yields an empty
// string.
int ozm_Input::read_c_str(char* buffer, int size, const char* delimiters) {
  if (size <= 0) return 0;
  int n = read_str(buffer, size - 1, delimiters);
  buffer[n] = '\0';
  return n;
}

int ozm_Input::peek_str(char* buffer, int max, const char* delimiters) {
  if (halted()) return 0;
  int32_t saved = offset();
  int n = read_str(buffer, max, delimiters);
  restore(saved);
  return n > 0 ? 1 : 0;
}

int ozm_Input::peek_c_str(char* buffer, int size, const char* delimiters) {
  if (size <= 0) return 0;
  if (halted()) {
    buffer[0] = '\0';
    return 0;
  }
  int32_t saved = offset();
  int n = read_c_str(buffer, size, delimiters);
  restore(saved);
  return n > 0 ? 1 : 0;
}

int ozm_Input::getToken(char* buffer, int size, uint32_t tokenMask, uint32_t terminatorMask, bool consume) {
  if (size <= 0) return 0;
  buffer[0] = '\0';
  if (halted()) return 0;
  // classOf gives ANY to each character, so leaving that bit in would end a token before its first
  // character.
  terminatorMask &= ~uint32_t(CLASS_UNDERSCORE | CLASS_ANY);
  skipSpaces();
  if (halted()) return 0;
  // Taken after the leading blanks, so a call without consume returns to the token's first
  // character and the blanks stay skipped.
  int32_t saved = offset();
  int n = 0;
  while (n < size - 1) {
    char c;
    if (!peek(c)) break;
    uint32_t cls = classOf(c);
    // Terminators win over the token mask. With LETTER as token and COMMA as terminator, "ab ,c"
    // gives "ab"; the blank is skipped and the comma is left for the next read.
    if ((cls & terminatorMask) != 0 || (cls & tokenMask) == 0) {
      if (!m_endOfInput) skipSpaces();
      break;
    }
    read(c);
    buffer[n++] = c;
  }
  buffer[n] = '\0';
  if (!consume) restore(saved);
  return n;
}

// Characters matched before a mismatch stay consumed, as does the mismatching one. The error then
// halts later reads until the error state is reset.
int ozm_Input::skipToken(const char* text) {
  if (halted()) return 0;
  for (const char* t = text; *t != '\0'; ++t) {
    char c;
    if (!read(c) || c != *t) {
      m_errorState.setError(OZM_DOM_SYNTAX_ERROR, "expected token", text);
      return 0;
    }
  }
  return 1;
}

int ozm_Input::skipCharacters(const char* set) {
  int count = 0;
  while (!halted() && available()) {
    char c = *m_current;
    if (!inSet(set, c)) break;
    consumeOne();
    ++count;
  }
  return count;
}

// A NUL in the text stops the run as well, and is not consumed.
int ozm_Input::skipNotCharacters(const char* set) {
  int count = 0;
  while (!halted() && available()) {
    char c = *m_current;
    if (c == '\0' || inSet(set, c)) break;
    consumeOne();
    ++count;
  }
  return count;
}

int ozm_Input::skipSpaces() { return skipCharacters(" \t\r\n"); }

// buffer needs length + 1 bytes. The result counts leading blanks and a consumed NUL, so it can be
// larger than the text stored.
int ozm_Input::copyNumber(char* buffer, int length, NumberType kind) {
  if (length < 0) length = 0;
  buffer[0] = '\0';
  if (halted()) return 0;
  int consumed = skipSpaces();
  int n = 0;
  bool afterExponentMark = false;
  while (n < length) {
    char c;
    if (!peek(c)) break;
    if (c == '\0') {
      consumeOne();
      ++consumed;
      break;
    }
    bool fits = isDigit(c);
    bool sign = c == '+' || c == '-';
    switch (kind) {
      case NUMBER_UNSIGNED: fits = fits || (n == 0 && c == '+'); break;
      case NUMBER_SIGNED: fits = fits || (n == 0 && sign); break;
      case NUMBER_FLOAT:
        if (c == '.') {
          fits = true;
        } else if (sign) {
          // A sign fits at the start or directly after the exponent mark, so "1e-5" is taken whole
          // while "1-5" stops after "1".
          fits = n == 0 || afterExponentMark;
        } else if (c == 'e' || c == 'E') {
          // Only when a digit, sign or '.' follows in what is buffered.
          char next = m_current + 1 < m_bufferEnd ? m_current[1] : '\0';
          // Keeps a unit out of the number: "2em" yields "2" and leaves "em" unread.
          fits = isDigit(next) || next == '+' || next == '-' || next == '.';
        }
        break;
    }
    if (!fits) break;
    consumeOne();
    ++consumed;
    buffer[n++] = c;
    afterExponentMark = kind == NUMBER_FLOAT && (c == 'e' || c == 'E');
  }
  buffer[n] = '\0';
  return consumed;
}

template <class T>
int ozm_Input::readNumber(T& value, NumberType kind) {
  value = 0;
  char text[64];
  // 63 characters and the terminator fill text; digits beyond that stay unread.
  int consumed = copyNumber(text, 63, kind);
  if (consumed == 0) return 0;
  ozm_FromString(value, text, &m_errorState);
  return consumed;
}

int ozm_Input::read(int32_t& value) { return readNumber(value, NUMBER_SIGNED); }
int ozm_Input::read(uint32_t& value) { return readNumber(value, NUMBER_UNSIGNED); }
int ozm_Input::read(float& value) { return readNumber(value, NUMBER_FLOAT); }

int ozm_Input::readMore() {
  underflow();
  if (m_current < m_bufferEnd) return 1;
  m_endOfInput = 1;
  return 0;
}

// Null is handled before the length is measured, so strlen never sees it. An empty text leaves the
// end flag clear until the first read finds nothing. The error state is kept, so an earlier error
// still halts reading.
void ozm_CharBufferInput::setBuffer(const char* text, int32_t length) {
  if (text == nullptr) length = 0;
  if (length < 0) length = int32_t(std::strlen(text));
  m_length = length;
  m_bufferBegin = const_cast<char*>(text);
  m_current = m_bufferBegin;
  m_bufferEnd = m_bufferBegin + length;
  m_base = 0;
  m_endOfInput = 0;
}
