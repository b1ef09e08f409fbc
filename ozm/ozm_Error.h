// Engine exceptions and the DOM-style error state of the text input layer.
#pragma once

#include <cstdint>

typedef int32_t kw_ozm_tagExceptionType;

// Exception types raised by the engine; 9 is never raised.
enum : int32_t {
  KW_OZM_EXCEPTION_OUT_OF_MEMORY = 1,
  KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT = 2,
  KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE = 3,
  KW_OZM_EXCEPTION_CHANNEL_OUT_OF_RANGE = 4,
  KW_OZM_EXCEPTION_ARITHMETIC = 5,
  KW_OZM_EXCEPTION_NULL_POINTER = 6,
  KW_OZM_EXCEPTION_ILLEGAL_STATE = 7,
  KW_OZM_EXCEPTION_IO = 8,
  KW_OZM_EXCEPTION_GRAPHICS_PLATFORM = 10,
  KW_OZM_EXCEPTION_SHADER = 11,
};

namespace ozm {

// Type and an owned copy of the message on the engine heap (null when thrown
// without one, or when the copy could not be made). Handlers test the type.
class Exception {
 public:
  Exception(kw_ozm_tagExceptionType type, const char* text);
  Exception(const Exception& other);
  Exception& operator=(const Exception& other);
  ~Exception();

  // Replaces the message with a fresh heap copy of text (or none).
  void setMessage(const char* text);

  kw_ozm_tagExceptionType type() const { return m_type; }
  const char* message() const { return m_message; }

 private:
  kw_ozm_tagExceptionType m_type;
  char* m_message;
};

}  // namespace ozm

// Logs "Throwing. QV operation failed due to: <text>" at level 0, then
// throws the type with a copy of text.
[[noreturn]] void pushException(kw_ozm_tagExceptionType type, const char* text);
// Throws the type with a copy of message (null: none); logs nothing.
[[noreturn]] void ozm_PushExceptionInternalEx(kw_ozm_tagExceptionType type, const char* message);
// Throws the type without a message; the second argument is not used.
[[noreturn]] void ozm_PushExceptionInternal(kw_ozm_tagExceptionType type, unsigned unused);

#define OZM_STRINGIFY_(x) #x
#define OZM_STRINGIFY(x) OZM_STRINGIFY_(x)
// The runtime layer's one precondition check: throws through pushException
// unless cond holds. failedCheck, a string literal, names the failure as the
// log and the exception text show it, e.g.
// OZM_REQUIRE(ptr, KW_OZM_EXCEPTION_OUT_OF_MEMORY, "!ptr"); the text becomes
// failedCheck, "' see: \n     ", the source path, the line in parentheses
// and ": \n".
#define OZM_REQUIRE(cond, type, failedCheck)                                                                       \
  do {                                                                                                             \
    if (!(cond)) pushException((type), failedCheck "' see: \n     " __FILE__ "(" OZM_STRINGIFY(__LINE__) "): \n"); \
  } while (0)

// W3C DOM exception codes (1 to 17) and the runtime's own (1000 and up).
typedef int32_t ozm_DOMExceptionCodes;
enum : int32_t {
  OZM_DOM_NO_ERROR = 0,
  OZM_DOM_INDEX_SIZE_ERR = 1,
  OZM_DOM_STRING_SIZE_ERR = 2,
  OZM_DOM_HIERARCHY_REQUEST_ERR = 3,
  OZM_DOM_WRONG_DOCUMENT_ERR = 4,
  OZM_DOM_INVALID_CHARACTER_ERR = 5,
  OZM_DOM_NO_DATA_ALLOWED_ERR = 6,
  OZM_DOM_NO_MODIFICATION_ALLOWED_ERR = 7,
  OZM_DOM_NOT_FOUND_ERR = 8,
  OZM_DOM_NOT_SUPPORTED_ERR = 9,
  OZM_DOM_INUSE_ATTRIBUTE_ERR = 10,
  OZM_DOM_INVALID_STATE_ERR = 11,
  OZM_DOM_SYNTAX_ERR = 12,
  OZM_DOM_INVALID_MODIFICATION_ERR = 13,
  OZM_DOM_NAMESPACE_ERR = 14,
  OZM_DOM_INVALID_ACCESS_ERR = 15,
  OZM_DOM_VALIDATION_ERR = 16,
  OZM_DOM_TYPE_MISMATCH_ERR = 17,
  OZM_DOM_GENERIC_ERROR = 1000,
  OZM_DOM_OUT_OF_MEMORY = 1001,
  OZM_DOM_CANNOT_CREATE_HANDLE = 1002,
  OZM_DOM_OBJECT_ALREADY_EXISTS = 1003,
  OZM_DOM_SYNTAX_ERROR = 1004,
  OZM_DOM_OBJECT_NOT_FOUND = 1005,
  OZM_DOM_FILE_NOT_FOUND = 1006,
  OZM_DOM_ATTRIBUTE_NOT_SPECIFIED = 1007,
  OZM_DOM_BAD_ATTRIBUTE_VALUE = 1008,
  OZM_DOM_TEST_FAILED = 2000,
  OZM_DOM_BAD_ERROR_CODE = -1,
};

class ozm_ErrorState {
 public:
  static constexpr int kObjectNameSize = 32;

  ozm_ErrorState() { reset(); }

  // message: a static text owned by the caller (may be null). The name is
  // copied, cut to 31 characters; null gives an empty name.
  void setError(ozm_DOMExceptionCodes code, const char* message, const char* objectName);
  void reset();
  const char* getErrorCodeString() const;
  void copyErrorState(const ozm_ErrorState& other);

  ozm_DOMExceptionCodes getCode() const { return m_code; }
  const char* getMessage() const { return m_message; }
  const char* getObjectName() const { return m_objectName; }

  static const char* codeString(ozm_DOMExceptionCodes code);
  // The runtime-context code an error state's code becomes when forwarded.
  static int32_t contextCodeFor(ozm_DOMExceptionCodes code);

 private:
  ozm_DOMExceptionCodes m_code;
  const char* m_message;
  char m_objectName[kObjectNameSize];
};
