// Inflating the zlib-compressed sections of a scene file, with the zlib
// allocations taken from the engine heap.
#include <zlib.h>

#include <cstring>

#include "core/qv_Throw.h"
#include "ozm_Error.h"
#include "ozm_Memory.h"
#include "qv_Serializer.h"

namespace qv {

namespace {

voidpf zstreamAlloc(voidpf, uInt items, uInt size) {
  uint64_t bytes = uint64_t(items) * size;
  if (bytes == 0 || bytes > UINT32_MAX) return Z_NULL;
  return ozm_alloc_impl(uint32_t(bytes));
}

void zstreamFree(voidpf, voidpf block) { ozm_free_impl(block); }

// A deflate stream cannot expand data by more than about 1032 to 1; a
// declared length beyond that can never be met, so it is refused before
// memory for it is asked.
constexpr uint64_t kMaxInflateRatio = 1032;

}  // namespace

void SerializerImpl::inflateSection(uint32_t storedLength) {
  InputStream& in = m_input;
  QV_REQUIRE(uint64_t(m_sectionUncompressed) <= uint64_t(storedLength) * kMaxInflateRatio + 64, KW_OZM_EXCEPTION_IO,
             atPlace());
  QV_REQUIRE(m_sectionUncompressed <= uint32_t(INT32_MAX), KW_OZM_EXCEPTION_OUT_OF_MEMORY, atPlace());
  uint8_t* output = m_inflated.prepare(int32_t(m_sectionUncompressed));
  QV_REQUIRE(output, KW_OZM_EXCEPTION_OUT_OF_MEMORY, atPlace());

  z_stream z;
  std::memset(&z, 0, sizeof z);
  z.zalloc = zstreamAlloc;
  z.zfree = zstreamFree;
  QV_REQUIRE(inflateInit(&z) == Z_OK, KW_OZM_EXCEPTION_OUT_OF_MEMORY, atPlace());
  // zlib only reads through next_in.
  z.next_in = const_cast<Bytef*>(in.current());
  z.avail_in = storedLength;
  z.next_out = output;
  z.avail_out = m_sectionUncompressed;
  int result = inflate(&z, Z_FINISH);
  bool complete = result == Z_STREAM_END && z.avail_out == 0;
  inflateEnd(&z);
  QV_REQUIRE(complete, KW_OZM_EXCEPTION_IO, atPlace());
  in.skip(int32_t(storedLength));
}

}  // namespace qv
