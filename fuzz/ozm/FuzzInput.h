// Splits a fuzz input into choices taken from its front and the bytes left,
// for targets whose reader needs parameters besides its text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

  // The next byte, or 0 once the input is used up.
  uint8_t byte() {
    if (m_size == 0) return 0;
    --m_size;
    return *m_data++;
  }
  uint32_t word() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | byte();
    return value;
  }
  // Up to `count` bytes as text (may hold NULs).
  std::string text(size_t count) {
    if (count > m_size) count = m_size;
    std::string out(reinterpret_cast<const char*>(m_data), count);
    m_data += count;
    m_size -= count;
    return out;
  }
  std::string rest() { return text(m_size); }
  size_t left() const { return m_size; }

 private:
  const uint8_t* m_data;
  size_t m_size;
};
