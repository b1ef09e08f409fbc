// JPEG files through libjpeg, decoded scanline by scanline into the
// bitmap's pixels.
//
// libjpeg reports errors through its error manager, whose exit routine
// here destroys the decompressor and longjmps back. The jumps land in steps
// that hold only plain data; the bitmap lives in the caller of the steps.
#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>

#include "core/qv_Throw.h"
#include "ozm_Log.h"
#include "qv_ImageLoader.h"
#include "qv_MemoryObject.h"

namespace qv {

namespace {

// The decompressor with its error manager and the recovery point the exit
// routine jumps to (the decompressor's client data points here).
struct JpegDecode {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr errors;
  jpeg_source_mgr source;
  jmp_buf recovery;
  bool created = false;
};

}  // namespace

void callback_error_exit(j_common_ptr cinfo) {
  JpegDecode* decode = static_cast<JpegDecode*>(cinfo->client_data);
  jpeg_destroy(cinfo);
  decode->created = false;
  longjmp(decode->recovery, 1);
}

void callback_output_message(j_common_ptr cinfo) {
  char message[JMSG_LENGTH_MAX > 200 ? JMSG_LENGTH_MAX : 200];
  cinfo->err->format_message(cinfo, message);
  ozm_log_internal(2, "%s\n", message);
}

void callback_init_source(j_decompress_ptr) {}

void callback_term_source(j_decompress_ptr) {}

// The whole file was handed over at the start: there is never more.
boolean callback_fill_input_buffer(j_decompress_ptr) { return FALSE; }

void callback_skip_input_data(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* source = cinfo->src;
  size_t skipped = size_t(count) < source->bytes_in_buffer ? size_t(count) : source->bytes_in_buffer;
  source->next_input_byte += skipped;
  source->bytes_in_buffer -= skipped;
}

namespace {

constexpr long kJpegMemoryLimit = 256L * 1024L * 1024L;

// Results of the steps.
enum class Step { kDone, kFailed };

Step startJpeg(JpegDecode* decode, const uint8_t* data, int32_t size) {
  if (setjmp(decode->recovery) != 0) return Step::kFailed;
  decode->cinfo.err = jpeg_std_error(&decode->errors);
  decode->errors.error_exit = callback_error_exit;
  decode->errors.output_message = callback_output_message;
  decode->cinfo.client_data = decode;
  jpeg_create_decompress(&decode->cinfo);
  decode->created = true;
  // Debian's libjpeg has no backing store: a multi-scan image whose
  // coefficients would need more than this is refused (an error out of
  // libjpeg) rather than taking memory without bound.
  decode->cinfo.mem->max_memory_to_use = kJpegMemoryLimit;
  decode->source.next_input_byte = data;
  decode->source.bytes_in_buffer = size_t(size);
  decode->source.init_source = callback_init_source;
  decode->source.fill_input_buffer = callback_fill_input_buffer;
  decode->source.skip_input_data = callback_skip_input_data;
  decode->source.resync_to_restart = jpeg_resync_to_restart;
  decode->source.term_source = callback_term_source;
  decode->cinfo.src = &decode->source;
  // A file that ends inside its header suspends: there is nothing more to
  // wait for.
  if (jpeg_read_header(&decode->cinfo, TRUE) != JPEG_HEADER_OK) return Step::kFailed;
  return Step::kDone;
}

// Starts the decompression once the header's size was found loadable:
// libjpeg makes its buffers for the whole width (and, for a progressive
// file, for the whole image) here.
Step startDecompress(JpegDecode* decode) {
  if (setjmp(decode->recovery) != 0) return Step::kFailed;
  if (!jpeg_start_decompress(&decode->cinfo)) return Step::kFailed;
  return Step::kDone;
}

Step readJpegRows(JpegDecode* decode, uint8_t* pixels, uint32_t stride) {
  if (setjmp(decode->recovery) != 0) return Step::kFailed;
  jpeg_decompress_struct* cinfo = &decode->cinfo;
  while (cinfo->output_scanline < cinfo->output_height) {
    JSAMPROW row = pixels + size_t(cinfo->output_scanline) * stride;
    // No row read means the data ran out (the source suspended): refused
    // rather than asked again, which would never end.
    if (jpeg_read_scanlines(cinfo, &row, 1) != 1) return Step::kFailed;
  }
  return Step::kDone;
}

Step finishJpeg(JpegDecode* decode) {
  if (setjmp(decode->recovery) != 0) return Step::kFailed;
  // A file whose trailer is missing has all its rows: finishing it would
  // only suspend, so it is aborted instead.
  if (decode->cinfo.src->bytes_in_buffer == 0 || !jpeg_finish_decompress(&decode->cinfo))
    jpeg_abort_decompress(&decode->cinfo);
  return Step::kDone;
}

void destroyJpeg(JpegDecode* decode) {
  if (decode->created) jpeg_destroy_decompress(&decode->cinfo);
  decode->created = false;
}

// Destroys the decompressor when the load ends on any path.
struct JpegGuard {
  JpegDecode* decode;
  ~JpegGuard() { destroyJpeg(decode); }
};

}  // namespace

boost::intrusive_ptr<BitmapImpl> loadJPEG(int32_t size, const uint8_t* data, uint32_t flags) {
  JpegDecode decode;
  std::memset(&decode.cinfo, 0, sizeof decode.cinfo);
  JpegGuard guard{&decode};
  QV_REQUIRE(data != nullptr && size > 0 && startJpeg(&decode, data, size) == Step::kDone, KW_OZM_EXCEPTION_IO,
             atPlace());
  // A frame header may declare 65535 x 65535 in a file of a few hundred
  // bytes (the rows it lacks decode as grey): refused before libjpeg or the
  // loader makes a buffer for it.
  QV_REQUIRE(isLoadableImageSize(decode.cinfo.image_width, decode.cinfo.image_height), KW_OZM_EXCEPTION_IO, atPlace());
  QV_REQUIRE(startDecompress(&decode) == Step::kDone, KW_OZM_EXCEPTION_IO, atPlace());
  const int32_t components = decode.cinfo.output_components;
  int32_t format = 0;
  if (components == 1) {
    format = IImageBase::LUMINANCE;
  } else if (components == 3) {
    format = IImageBase::RGB;
  } else {
    destroyJpeg(&decode);
    fail(KW_OZM_EXCEPTION_IO, atPlace(), __FILE__, __LINE__);
  }
  const uint32_t width = decode.cinfo.output_width;
  const uint32_t height = decode.cinfo.output_height;
  const uint64_t stride = uint64_t(width) * uint32_t(components);
  QV_REQUIRE(isLoadableImageSize(width, height), KW_OZM_EXCEPTION_IO, atPlace());

  boost::intrusive_ptr<BitmapImpl> bitmap =
      makeObject<BitmapImpl>(int32_t(format | flags), int32_t(width), int32_t(height));
  bool rowsRead;
  {
    // Locked WRITE, with the levels derived once every row was read.
    BitmapImpl::LockGuard lock(bitmap, BitmapImpl::WRITE);
    rowsRead = readJpegRows(&decode, lock.pixels(), uint32_t(stride)) == Step::kDone;
    if (rowsRead) bitmap->generateMipmaps();
  }
  QV_REQUIRE(rowsRead && finishJpeg(&decode) == Step::kDone, KW_OZM_EXCEPTION_IO, atPlace());
  return bitmap;
}

}  // namespace qv
