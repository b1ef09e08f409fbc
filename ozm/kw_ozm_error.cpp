/*
 * Turns an error code into a fixed English text by a linear search of a constant table. The answer
 * is a string literal and never null, so callers can print it directly and must not free it.
 */
#include "kw_ozm_error.h"

namespace {
struct CodeText {
  int32_t code;
  const char* text;
};
constexpr CodeText kCodeTexts[] = {
    {0, "success"},
    {1, "unknown error"},
    {2, "not implemented"},
    {1000, "out of memory"},
    {1001, "cannot create handle"},
    {1002, "stack overflow"},
    {2000, "file not found"},
    {2001, "IO error"},
    {3000, "invalid index"},
    {3001, "bad hierarchy request"},
    {3002, "object read only"},
    {3003, "object not found"},
    {3004, "attribute not found"},
    {3005, "class not found"},
    {3006, "invalid object state"},
    {3007, "invalid modification"},
    {3008, "invalid namespace"},
    {3009, "invalid access"},
    {3010, "type mismatch"},
    {3011, "object already exists"},
    {3012, "wrong document error"},
    {3013, "invalid character"},
    {4000, "bad value"},
    {4001, "wrong document format"},
    {5000, "unsupported event"},
    {6000, "runtime exception"},
    {6001, "arithmetic exception"},
    {6002, "shader exception"},
    {15000, "test failed"},
    {-1, "bad error code"},
};
}  // namespace

extern "C" const char* kw_ozm_GetErrorCodeString(kw_ozm_ErrorCode code) {
  // Custom codes are caught before the search, so a table entry at or above this bound would never
  // be reached. Below it, a code missing from the table, such as 3, gets the fallback text.
  if (code >= KW_OZM_CUSTOM_ERROR_FIRST) return "custom error code";
  for (const CodeText& entry : kCodeTexts)
    if (entry.code == code) return entry.text;
  return "<unknown error code>";
}
