// Image files as the game loads them: through the resource loader, which
// recognises the kind of file by its first bytes and hands it to its
// loader, with no size cap in front (a header may declare any size; the
// loaders refuse what no texture could hold before allocating for it).
// Any bytes give an image, none, or the engine's own exception, never a
// crash, hang or leak. The last byte picks the no-mipmaps load.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "file_bundle_fuzz.h"
#include "ozm_Error.h"
#include "qv_ImageBase.h"
#include "qv_Storage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = qvfuzz::bundleFolder() + "/image";
  if (FILE* out = std::fopen(path.c_str(), "wb")) {
    if (size > 0) std::fwrite(data, 1, size, out);
    std::fclose(out);
  } else {
    return 0;
  }
  const bool noMipmaps = size > 0 && (data[size - 1] & 1) != 0;
  try {
    boost::intrusive_ptr<qv::ImageBaseImpl> image = qv::StorageImpl::instance()->getImage(path.c_str(), noMipmaps);
    if (image) {
      volatile int32_t sink = image->getWidth() * image->getHeight();
      (void)sink;
    }
  } catch (const ozm::Exception&) {
  }
  return 0;
}
