// Reading the scene file's primitive types from the input stream: bytes,
// little-endian u16, u32 and float32, and strings. Every read is checked
// against the stream's limit.
#include <cstring>

#include "core/qv_Throw.h"
#include "ozm_Error.h"
#include "qv_Serializer.h"

namespace qv {

uint8_t InputStream::read() {
  QV_REQUIRE(m_pos < m_limit, KW_OZM_EXCEPTION_IO, failedCheck("pos == end"));
  return m_data[m_pos++];
}

uint16_t InputStream::readUInt16() {
  QV_REQUIRE(available() >= 2, KW_OZM_EXCEPTION_IO, atPlace());
  const uint8_t* p = m_data + m_pos;
  m_pos += 2;
  return uint16_t(p[0] | (p[1] << 8));
}

uint32_t InputStream::readUInt32() {
  QV_REQUIRE(available() >= 4, KW_OZM_EXCEPTION_IO, atPlace());
  const uint8_t* p = m_data + m_pos;
  m_pos += 4;
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

float InputStream::readFloat32() {
  uint32_t bits = readUInt32();
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

void InputStream::readString(ozm_BasicString<char>* out) {
  if (out != nullptr) out->clear();
  for (;;) {
    QV_REQUIRE(m_pos < m_limit, KW_OZM_EXCEPTION_IO, atPlace());
    uint32_t lead = m_data[m_pos++];
    if (lead == 0) return;
    uint32_t code;
    int32_t continuations;
    if (lead < 0x80) {
      code = lead;
      continuations = 0;
    } else if ((lead & 0xE0) == 0xC0) {
      code = lead & 0x1F;
      continuations = 1;
    } else if ((lead & 0xF0) == 0xE0) {
      code = lead & 0x0F;
      continuations = 2;
    } else {
      // A continuation byte without lead, or a lead of four bytes or more.
      fail(KW_OZM_EXCEPTION_IO, atPlace(), __FILE__, __LINE__);
    }
    for (int32_t i = 0; i < continuations; ++i) {
      QV_REQUIRE(m_pos < m_limit && (m_data[m_pos] & 0xC0) == 0x80, KW_OZM_EXCEPTION_IO, atPlace());
      code = (code << 6) | (m_data[m_pos++] & 0x3F);
    }
    if (out != nullptr) QV_REQUIRE(out->append(char(code & 0xFF)), KW_OZM_EXCEPTION_OUT_OF_MEMORY, atPlace());
  }
}

}  // namespace qv
