// qvview FILE OUT.png [CAMERA [TIME]] — loads a scene file through the
// storage's getScene and draws its world once, with its active camera (or
// the camera named CAMERA, made active; "-" keeps the active one) and
// background, animated to TIME milliseconds when given, into the 1280 x 720
// TV window, then writes what was drawn to a PNG. Needs a display (under Xvfb:
// bash scripts/xvfb.sh qvview ...).
// Exit status: 0 written, 1 usage, 2 the file holds no world or no camera
// of that name, 3 load or draw failed, 4 the PNG could not be written.
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ozm_Error.h"
#include "qv_Camera.h"
#include "qv_ClassId.h"
#include "qv_GL.h"
#include "qv_Renderer.h"
#include "qv_Scene.h"
#include "qv_Storage.h"
#include "zelb.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

bool writePng(const char* path, const std::vector<uint8_t>& rgba) {
  FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // GL rows run bottom up, PNG rows top down.
  for (int y = kHeight - 1; y >= 0; --y)
    png_write_row(png, const_cast<png_bytep>(rgba.data() + size_t(y) * kWidth * 4));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 5) {
    std::fprintf(stderr, "usage: qvview FILE OUT.png [CAMERA [TIME]]\n");
    return 1;
  }
  static const ZELB_CALLBACKS_T callbacks = {nullptr, nullptr, nullptr, nullptr};
  if (ZELB_SYSTEM_Initialize(0, nullptr, &callbacks) != 0) {
    std::fprintf(stderr, "qvview: no display\n");
    return 3;
  }
  int displayId = 0;
  ZELB_SYSTEM_GetDisplayId(&displayId);
  kw_vm_tagRenderTargetInfo window = kw_vm_tagRenderTargetInfo();
  window.width = kWidth;
  window.height = kHeight;
  window.targetType = 1;
  window.pSurface = uintptr_t(uint32_t(displayId));
  qv::gl::useSystemGL();

  int status = 0;
  std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
  try {
    boost::intrusive_ptr<qv::SceneImpl> world = qv::StorageImpl::instance()->getScene(argv[1]);
    boost::intrusive_ptr<qv::CameraImpl> camera;
    const bool named = argc >= 4 && std::strcmp(argv[3], "-") != 0;
    if (world && named) {
      boost::intrusive_ptr<qv::QVBaseImpl> found = world->findByName(argv[3]);
      if (found && qv::isOfClass(found->getO3DType(), qv::O3D_Camera))
        camera = boost::intrusive_ptr<qv::CameraImpl>(static_cast<qv::CameraImpl*>(found.get()));
    }
    if (!world) {
      std::fprintf(stderr, "qvview: %s holds no world as its first root\n", argv[1]);
      status = 2;
    } else if (named && !camera) {
      std::fprintf(stderr, "qvview: %s holds no camera named %s\n", argv[1], argv[3]);
      status = 2;
    } else {
      if (camera) world->setActiveCamera(camera);
      if (argc == 5) world->animate(int32_t(std::strtol(argv[4], nullptr, 10)));
      boost::intrusive_ptr<qv::RendererImpl> renderer = qv::makeObject<qv::RendererImpl>();
      renderer->bindTarget(&window, qv::IRenderer::DEPTH_BUFFER);
      try {
        renderer->render(world.get());
      } catch (...) {
        renderer->releaseTarget();
        throw;
      }
      qv::gl::functions().glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
      renderer->releaseTarget();
    }
  } catch (const ozm::Exception& e) {
    std::fprintf(stderr, "qvview: %s: exception type %d%s%s\n", argv[1], int(e.type()), e.message() ? ": " : "",
                 e.message() ? e.message() : "");
    status = 3;
  }
  if (status == 0 && !writePng(argv[2], pixels)) {
    std::fprintf(stderr, "qvview: cannot write %s\n", argv[2]);
    status = 4;
  }
  ZELB_SYSTEM_Finalize();
  return status;
}
