/*
 * Implements the exception type with its throwing helpers, and the error state that records a
 * code, message and object name without throwing. An exception owns a heap copy of its message,
 * while an error state keeps only the caller's pointer. The static tables at the end turn state
 * codes into text and into the separate numbering used by contexts.
 */
#include "ozm_Error.h"

#include <cstdio>
#include <cstring>

#include "ozm_Log.h"
#include "ozm_Memory.h"
#include "ozm_Output.h"

namespace {

// Heap copy of text, or null for null text or when the heap is exhausted.
char* copyMessage(const char* text) {
  if (text == nullptr) return nullptr;
  size_t len = std::strlen(text);
  char* copy = static_cast<char*>(ozm_alloc_impl(uint32_t(len + 1)));
  if (copy != nullptr) std::memcpy(copy, text, len + 1);
  return copy;
}

}  // namespace

namespace ozm {

// When the heap is exhausted the exception is still built, only with a null message, so a null
// message does not prove that none was given.
Exception::Exception(kw_ozm_tagExceptionType type, const char* text) : m_type(type), m_message(copyMessage(text)) {}

// Copies the text and not the pointer, because each exception frees its own message in its
// destructor.
Exception::Exception(const Exception& other) : m_type(other.m_type), m_message(copyMessage(other.m_message)) {}

Exception& Exception::operator=(const Exception& other) {
  if (this != &other) {
    m_type = other.m_type;
    setMessage(other.m_message);
  }
  return *this;
}

Exception::~Exception() { ozm_free_impl(m_message); }

void Exception::setMessage(const char* text) {
  // The copy is made before the old message is freed, so text may point into the current message.
  // If the copy fails, the old message is lost and null takes its place.
  char* copy = copyMessage(text);
  ozm_free_impl(m_message);
  m_message = copy;
}

}  // namespace ozm

// Logs and then throws, so it does not return to its caller. Null text is replaced for the log
// only, since "%s" needs a string; the exception receives the null.
void pushException(kw_ozm_tagExceptionType type, const char* text) {
  ozm_log_internal(0, "Throwing. QV operation failed due to: %s", text != nullptr ? text : "");
  ozm_PushExceptionInternalEx(type, text);
}

void ozm_PushExceptionInternalEx(kw_ozm_tagExceptionType type, const char* message) {
  throw ozm::Exception(type, message);
}

// The second argument is ignored and the exception carries no message.
void ozm_PushExceptionInternal(kw_ozm_tagExceptionType type, unsigned) { throw ozm::Exception(type, nullptr); }

// ---- error state ----------------------------------------------------------------

void ozm_ErrorState::setError(ozm_DOMExceptionCodes code, const char* message, const char* objectName) {
  m_code = code;
  // Only the pointer is stored: the text must stay valid for as long as this state, or a copy of
  // it, may be read. The object name, in contrast, is copied and cut to fit.
  m_message = message;
  // A missing name becomes an empty string, so readers can test the first character without a null
  // check.
  if (objectName == nullptr) objectName = "";
  std::strncpy(m_objectName, objectName, kObjectNameSize - 1);
  m_objectName[kObjectNameSize - 1] = '\0';
}

void ozm_ErrorState::reset() {
  m_code = OZM_DOM_NO_ERROR;
  m_message = nullptr;
  std::memset(m_objectName, 0, sizeof(m_objectName));
}

void ozm_ErrorState::copyErrorState(const ozm_ErrorState& other) {
  m_code = other.m_code;
  // Both states now point to the same message text, and neither owns it.
  m_message = other.m_message;
  std::memcpy(m_objectName, other.m_objectName, sizeof(m_objectName));
}

const char* ozm_ErrorState::getErrorCodeString() const { return codeString(m_code); }

// Texts are not unique: 12 and 1004 both read "syntax error", so the number is needed to tell them
// apart. Unlisted codes such as 18 fall to the default.
const char* ozm_ErrorState::codeString(ozm_DOMExceptionCodes code) {
  switch (code) {
    case 0: return "success";
    case 1: return "index size error";
    case 2: return "string size error ";
    case 3: return "hierarchy request error";
    case 4: return "wrong document";
    case 5: return "invalid character";
    case 6: return "no data allowed";
    case 7: return "no modification allowed";
    case 8: return "not found";
    case 9: return "not supported";
    case 10: return "INUSE ATTRIBUTE error";
    case 11: return "INVALIDSTATE";
    case 12: return "syntax error";
    case 13: return "invalid modification";
    case 14: return "namespace error";
    case 15: return "invalid access";
    case 16: return "validation error";
    case 17: return "type mismatch";
    case 1000: return "generic error";
    case 1001: return "out of memory";
    case 1002: return "cannot create handle";
    case 1003: return "object already exists";
    case 1004: return "syntax error";
    case 1005: return "object not found";
    case 1006: return "file not found";
    case 1007: return "attribute not specified";
    case 1008: return "bad attribute value";
    case 2000: return "test failed";
    case -1: return "bad error code";
    default: return "unknown error";
  }
}

int32_t ozm_ErrorState::contextCodeFor(ozm_DOMExceptionCodes code) {
  struct Pair {
    int32_t state;
    int32_t context;
  };
  // The two numberings overlap with different meanings, so a state code must not be stored in a
  // context untranslated: 1001 is "out of memory" as a state code but "cannot create handle" in a
  // context, hence the pair {1001, 1000}. Several codes share a target (12, 16, 1004 and 1008 all
  // give 4000), so the mapping cannot be reversed.
  static constexpr Pair kTranslation[] = {
      {0, 0},       {1000, 1},    {1001, 1000}, {1002, 1001}, {1003, 3011},  {1004, 4000},
      {1005, 3003}, {1006, 2000}, {1007, 2},    {1008, 4000}, {2000, 15000}, {-1, -1},
      {9, 3004},    {12, 4000},   {17, 3010},   {16, 4000},   {4, 2},
  };
  for (const Pair& p : kTranslation)
    if (p.state == code) return p.context;
  // Reached by codes without a pair, for example 8.
  return 2;  // "not implemented"
}

void ozm_Write(ozm_Output& out, const ozm_ErrorState& state) {
  char number[16];
  std::snprintf(number, sizeof(number), "%d", int(state.getCode()));
  out.write(state.getErrorCodeString());
  out.write(" (");
  out.write(number);
  out.write(")");
  // Message and object name are each written only when present. Code 1006 with message "open" and
  // object "a.txt" gives "file not found (1006), open on object 'a.txt'".
  if (state.getMessage() != nullptr) {
    out.write(", ");
    out.write(state.getMessage());
  }
  if (state.getObjectName()[0] != '\0') {
    out.write(" on object '");
    out.write(state.getObjectName());
    out.write("'");
  }
}
