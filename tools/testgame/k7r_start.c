/* The little a freestanding test game needs from a C library: the memory
 * functions the compiler calls by itself (structure copies, zeroing) and
 * the ARM EABI helpers. Without them every image would import them from the
 * runtime, which has none of these names. */
#include <stddef.h>
#include <stdint.h>

void* memcpy(void* destination, const void* source, size_t size) {
  unsigned char* d = destination;
  const unsigned char* s = source;
  while (size-- > 0) *d++ = *s++;
  return destination;
}

void* memmove(void* destination, const void* source, size_t size) {
  unsigned char* d = destination;
  const unsigned char* s = source;
  if (d < s) {
    while (size-- > 0) *d++ = *s++;
  } else {
    while (size-- > 0) d[size] = s[size];
  }
  return destination;
}

void* memset(void* destination, int value, size_t size) {
  unsigned char* d = destination;
  while (size-- > 0) *d++ = (unsigned char)value;
  return destination;
}

int memcmp(const void* a, const void* b, size_t size) {
  const unsigned char* x = a;
  const unsigned char* y = b;
  for (; size > 0; --size, ++x, ++y) {
    if (*x != *y) return *x < *y ? -1 : 1;
  }
  return 0;
}

void __aeabi_memcpy(void* d, const void* s, size_t n) { memcpy(d, s, n); }
void __aeabi_memcpy4(void* d, const void* s, size_t n) { memcpy(d, s, n); }
void __aeabi_memcpy8(void* d, const void* s, size_t n) { memcpy(d, s, n); }
void __aeabi_memmove(void* d, const void* s, size_t n) { memmove(d, s, n); }
void __aeabi_memmove4(void* d, const void* s, size_t n) { memmove(d, s, n); }
void __aeabi_memmove8(void* d, const void* s, size_t n) { memmove(d, s, n); }
/* The EABI's memset takes the value last. */
void __aeabi_memset(void* d, size_t n, int c) { memset(d, c, n); }
void __aeabi_memset4(void* d, size_t n, int c) { memset(d, c, n); }
void __aeabi_memset8(void* d, size_t n, int c) { memset(d, c, n); }
void __aeabi_memclr(void* d, size_t n) { memset(d, 0, n); }
void __aeabi_memclr4(void* d, size_t n) { memset(d, 0, n); }
void __aeabi_memclr8(void* d, size_t n) { memset(d, 0, n); }

/* Division by zero: the quotient is 0. */
int __aeabi_idiv0(int value) {
  (void)value;
  return 0;
}
long long __aeabi_ldiv0(long long value) {
  (void)value;
  return 0;
}
