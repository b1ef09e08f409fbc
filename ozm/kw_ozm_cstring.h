// Text record of the engine's C entry points: narrow (UTF-8) or UTF-16 text,
// owned on the engine heap or borrowed.
#pragma once

#include <cstdint>

enum : uint32_t {
  KW_OZM_CSTRING_OWNED = 1,
  KW_OZM_CSTRING_UTF16 = 0x10,
};

struct kw_ozm_cstring {
  void* data;
  uint32_t length;  // characters or 16-bit units, terminator not counted
  uint32_t flags;
};

// A count followed by that many records and one spare zeroed record.
struct kw_ozm_cstring_array {
  uint32_t count;
  kw_ozm_cstring items[1];
};

extern "C" {

extern const kw_ozm_cstring OZM_EMPTY_STRING;

void kw_ozm_cstring_set_null(kw_ozm_cstring* s);
void kw_ozm_cstring_set_empty(kw_ozm_cstring* s);
int kw_ozm_cstring_is_null(const kw_ozm_cstring* s);
// length -1 measures. 1 on success; 0 with a null record when the heap fails.
int kw_ozm_cstring_from_utf8(kw_ozm_cstring* s, const char* text, int32_t length);
void kw_ozm_cstring_from_utf8_nocopy(kw_ozm_cstring* s, const char* text, int32_t length);
int kw_ozm_cstring_from_utf16(kw_ozm_cstring* s, const uint16_t* units, int32_t count, int wide);
// UTF-16 to UTF-8; surrogate pairs become 4-byte sequences, a lone
// surrogate is encoded as its own 3-byte sequence.
int kw_ozm_cstring_utf8_from_utf16(kw_ozm_cstring* s, const uint16_t* units, int32_t count);
// Frees the data when owned; the record itself is left as it is.
void kw_ozm_cstring_free(kw_ozm_cstring* s);
const char* kw_ozm_cstring_c_str(const kw_ozm_cstring* s);
const uint16_t* kw_ozm_cstring_c_str16(const kw_ozm_cstring* s);
uint32_t kw_ozm_cstring_len(const kw_ozm_cstring* s);
kw_ozm_cstring_array* kw_ozm_cstring_array_create(uint32_t count);
void kw_ozm_cstring_array_free(kw_ozm_cstring_array* array);

}  // extern "C"
