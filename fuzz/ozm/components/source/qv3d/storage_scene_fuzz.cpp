// Scene files as the game loads them: through the resource loader, from a
// folder that also holds the files they refer to (other scene files, the
// images of their textures) and the fonts beside them. Any folder loads or
// is refused with the engine's own exception, never crashes, hangs or
// leaks. The input is a bundle of files (file_bundle_fuzz.h); the first is
// the scene loaded, every ".rf2" file is also loaded as a font.
#include <cstddef>
#include <cstdint>

#include "file_bundle_fuzz.h"
#include "ozm_Error.h"
#include "qv_RasterFont.h"
#include "qv_Scene.h"
#include "qv_Storage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::vector<qvfuzz::BundleFile> files = qvfuzz::writeBundle(data, size);
  if (files.empty()) return 0;
  boost::intrusive_ptr<qv::StorageImpl> storage = qv::StorageImpl::instance();
  try {
    boost::intrusive_ptr<qv::SceneImpl> scene = storage->getScene(files[0].path.c_str());
    if (scene) scene->animate(250);
  } catch (const ozm::Exception&) {
  }
  for (const qvfuzz::BundleFile& file : files) {
    if (file.name.size() < 4 || file.name.compare(file.name.size() - 4, 4, ".rf2") != 0) continue;
    try {
      boost::intrusive_ptr<qv::RasterFontImpl> font = storage->getRasterFont(file.path.c_str());
      if (font) {
        volatile int32_t sink = font->getCharHeight() + font->getCharIndex('A');
        (void)sink;
      }
    } catch (const ozm::Exception&) {
    }
  }
  return 0;
}
