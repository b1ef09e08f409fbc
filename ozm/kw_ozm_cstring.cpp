/*
 * Builds, reads and frees text records whose flags word steers everything: the functions that
 * allocate a copy set the owned bit, freeing acts only on that bit, and the UTF-16 bit tells the
 * accessors which kind of units data holds. Empty text takes no heap block and shares one static
 * record instead. Since freeing leaves the record unchanged, a record must be set anew before it
 * is freed or read again.
 */
#include "kw_ozm_cstring.h"

#include <cstring>

#include "ozm_Memory.h"
#include "ozm_StringUtils.h"

namespace {

// Gives empty records a non-null data pointer, which is what separates them from null records.
const char kEmptyText[1] = "";

void setFailed(kw_ozm_cstring* s) {
  s->data = nullptr;
  s->length = 0;
  s->flags = 0;
}

int32_t measure16(const uint16_t* units) {
  int32_t n = 0;
  while (units[n] != 0) ++n;
  return n;
}

}  // namespace

extern "C" {

const kw_ozm_cstring OZM_EMPTY_STRING = {const_cast<char*>(kEmptyText), 0, 0};

void kw_ozm_cstring_set_null(kw_ozm_cstring* s) { setFailed(s); }

void kw_ozm_cstring_set_empty(kw_ozm_cstring* s) { *s = OZM_EMPTY_STRING; }

int kw_ozm_cstring_is_null(const kw_ozm_cstring* s) { return s->data == nullptr ? 1 : 0; }

int kw_ozm_cstring_from_utf8(kw_ozm_cstring* s, const char* text, int32_t length) {
  // Null text counts as empty only with a negative length; with a positive length, text must point
  // to that many readable bytes.
  if (length < 0) length = text != nullptr ? int32_t(std::strlen(text)) : 0;
  if (length == 0) {
    kw_ozm_cstring_set_empty(s);
    return 1;
  }
  // The cast comes before the addition, so even a length of 2147483647 does not overflow a signed
  // integer. Three characters take four bytes.
  char* copy = static_cast<char*>(ozm_alloc_impl(uint32_t(length) + 1));
  if (copy == nullptr) {
    setFailed(s);
    return 0;
  }
  std::memcpy(copy, text, size_t(length));
  copy[length] = '\0';
  s->data = copy;
  s->length = uint32_t(length);
  s->flags = KW_OZM_CSTRING_OWNED;
  return 1;
}

// Borrows the text: it must outlive the record, and no terminator is added when an explicit length
// cuts it short. Null text yields a null record here, not the shared empty one.
void kw_ozm_cstring_from_utf8_nocopy(kw_ozm_cstring* s, const char* text, int32_t length) {
  if (length < 0) length = text != nullptr ? int32_t(std::strlen(text)) : 0;
  s->data = const_cast<char*>(text);
  s->length = uint32_t(length);
  s->flags = 0;
}

int kw_ozm_cstring_from_utf16(kw_ozm_cstring* s, const uint16_t* units, int32_t count, int wide) {
  if (wide == 0) return kw_ozm_cstring_utf8_from_utf16(s, units, count);
  if (count < 0) count = units != nullptr ? measure16(units) : 0;
  if (count == 0) {
    kw_ozm_cstring_set_empty(s);
    return 1;
  }
  // Room for the units and a 16-bit terminator: 5 units take 12 bytes, while the stored length
  // stays 5.
  uint16_t* copy = static_cast<uint16_t*>(ozm_alloc_impl((uint32_t(count) + 1) * 2));
  if (copy == nullptr) {
    setFailed(s);
    return 0;
  }
  std::memcpy(copy, units, size_t(count) * 2);
  copy[count] = 0;
  s->data = copy;
  s->length = uint32_t(count);
  s->flags = KW_OZM_CSTRING_OWNED | KW_OZM_CSTRING_UTF16;
  return 1;
}

int kw_ozm_cstring_utf8_from_utf16(kw_ozm_cstring* s, const uint16_t* units, int32_t count) {
  if (count < 0) count = units != nullptr ? measure16(units) : 0;
  if (count == 0) {
    kw_ozm_cstring_set_empty(s);
    return 1;
  }
  // The first pass, without a buffer, only counts bytes, and the second writes them; both need the
  // same input or the block would not fit. A single unit 0x00E9 becomes 2 bytes, so 3 are
  // allocated and length is 2.
  size_t bytes = ozm_EncodeUTF16AsUTF8(units, count, nullptr);
  char* out = static_cast<char*>(ozm_alloc_impl(uint32_t(bytes + 1)));
  if (out == nullptr) {
    setFailed(s);
    return 0;
  }
  ozm_EncodeUTF16AsUTF8(units, count, out);
  out[bytes] = '\0';
  s->data = out;
  s->length = uint32_t(bytes);
  s->flags = KW_OZM_CSTRING_OWNED;
  return 1;
}

void kw_ozm_cstring_free(kw_ozm_cstring* s) {
  if ((s->flags & KW_OZM_CSTRING_OWNED) != 0) ozm_free_impl(s->data);
}

const char* kw_ozm_cstring_c_str(const kw_ozm_cstring* s) {
  // UTF-16 text is refused with null, not converted.
  if ((s->flags & KW_OZM_CSTRING_UTF16) != 0 && s->length != 0) return nullptr;
  return static_cast<const char*>(s->data);
}

const uint16_t* kw_ozm_cstring_c_str16(const kw_ozm_cstring* s) {
  if ((s->flags & KW_OZM_CSTRING_UTF16) == 0 && s->length != 0) return nullptr;
  return static_cast<const uint16_t*>(s->data);
}

uint32_t kw_ozm_cstring_len(const kw_ozm_cstring* s) { return s->length; }

kw_ozm_cstring_array* kw_ozm_cstring_array_create(uint32_t count) {
  // The count word, count records and the spare record.
  uint64_t bytes = sizeof(kw_ozm_cstring_array) + uint64_t(count) * sizeof(kw_ozm_cstring);
  // The sum is made in 64 bits because it could wrap in 32: with 16-byte records, a count of
  // 268435456 needs 4294967296 bytes for the records alone.
  if (bytes > UINT32_MAX) return nullptr;
  // Zeroed records are null and not owned, so an array that was only partly filled can still be
  // passed to kw_ozm_cstring_array_free.
  auto* array = static_cast<kw_ozm_cstring_array*>(ozm_calloc_impl(1, uint32_t(bytes)));
  if (array != nullptr) array->count = count;
  return array;
}

void kw_ozm_cstring_array_free(kw_ozm_cstring_array* array) {
  if (array == nullptr) return;
  // The texts go first because their records live inside the block freed below. The spare record
  // is not visited, so owned text must not be put there.
  for (uint32_t i = 0; i < array->count; ++i) kw_ozm_cstring_free(&array->items[i]);
  ozm_free_impl(array);
}

}  // extern "C"
