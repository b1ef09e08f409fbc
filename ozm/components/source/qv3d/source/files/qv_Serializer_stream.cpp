// The reader's input stream: received bytes, the read position and the
// mark to which a wait for more data rewinds.
#include <cstring>

#include "core/qv_Throw.h"
#include "ozm_Error.h"
#include "ozm_Memory.h"
#include "qv_Serializer.h"

namespace qv {

InputStream::~InputStream() { release(); }

void InputStream::release() {
  if (m_ownsData && m_data != nullptr) ozm_free_impl(m_data);
  m_data = nullptr;
  m_ownsData = false;
  m_capacity = 0;
}

void InputStream::append(const uint8_t* data, int32_t length) {
  QV_REQUIRE(m_data == nullptr || m_ownsData, KW_OZM_EXCEPTION_IO, failedCheck("buf && !owns_buffer"));
  if (length <= 0) return;
  QV_REQUIRE(length <= INT32_MAX - m_end, KW_OZM_EXCEPTION_OUT_OF_MEMORY, failedCheck("!new_buf"));
  int32_t needed = m_end + length;
  if (needed > m_capacity) {
    // Grows by half again, so that a file fed in small chunks is not
    // copied once per chunk.
    int64_t wanted = int64_t(m_capacity) + int64_t(m_capacity) / 2;
    if (wanted < needed) wanted = needed;
    if (wanted > INT32_MAX) wanted = INT32_MAX;
    uint8_t* grown = static_cast<uint8_t*>(ozm_realloc_impl(m_data, uint32_t(wanted)));
    QV_REQUIRE(grown, KW_OZM_EXCEPTION_OUT_OF_MEMORY, failedCheck("!new_buf"));
    m_data = grown;
    m_ownsData = true;
    m_capacity = int32_t(wanted);
  }
  std::memcpy(m_data + m_end, data, size_t(length));
  m_end = needed;
  m_limit = m_end;
}

void InputStream::setWindow(const uint8_t* data, int32_t length) {
  release();
  // Only read through this pointer: the window never writes.
  m_data = const_cast<uint8_t*>(data);
  m_end = length;
  m_limit = length;
  m_pos = 0;
  m_base = 0;
  m_mark = -1;
}

uint8_t* InputStream::prepare(int32_t length) {
  if (!m_ownsData || m_capacity < length) {
    release();
    // One spare byte, so that an empty buffer is a buffer too.
    m_data = static_cast<uint8_t*>(ozm_alloc_impl(uint32_t(length) + 1));
    if (m_data == nullptr) return nullptr;
    m_ownsData = true;
    m_capacity = length;
  }
  m_end = length;
  m_limit = length;
  m_pos = 0;
  m_base = 0;
  m_mark = -1;
  return m_data;
}

void InputStream::rewind() {
  if (m_mark >= 0) m_pos = m_mark;
  m_mark = -1;
}

void InputStream::skip(int32_t count) {
  QV_REQUIRE(count >= 0 && count <= available(), KW_OZM_EXCEPTION_IO, atPlace());
  m_pos += count;
}

}  // namespace qv
