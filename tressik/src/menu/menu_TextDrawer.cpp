/*
 * Places texts on the screen in pixels and lends out raster fonts by path. Callers get a font,
 * pass it to addText and fill in the returned text; draw then reads position and scale from each
 * one, so changes show at the next call. The camera is set up again from the target's size every
 * time.
 */
#include "menu_TextDrawer.h"

#include "qv_GL.h"
#include "qv_MemoryObjectBase.h"
#include "qv_Storage.h"

namespace {

// Hamilton product, where operand order matters in general. Two half turns about X give w = -1 and
// x near -8.7e-8, in effect no rotation.
qv::Quat4 multiply(const qv::Quat4& a, const qv::Quat4& b) {
  qv::Quat4 r;
  r.w = a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z;
  r.x = a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y;
  r.y = a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x;
  r.z = a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w;
  return r;
}

}  // namespace

TextDrawer::TextDrawer(const char* path)
    : defaultFontPath(path != nullptr ? path : ""), camera(qv::makeObject<qv::CameraImpl>()) {
  defaultFont = qv::StorageImpl::instance()->getRasterFont(defaultFontPath.c_str());
}

boost::intrusive_ptr<qv::RasterFontImpl> TextDrawer::getFont(const std::string& path) {
  if (path.empty()) return defaultFont;
  auto found = fonts.find(path);
  if (found != fonts.end()) return found->second;
  // The result is stored whatever it is, so each path is asked for once.
  boost::intrusive_ptr<qv::RasterFontImpl> font = qv::StorageImpl::instance()->getRasterFont(path.c_str());
  fonts[path] = font;
  return font;
}

TextDrawer::Text* TextDrawer::addText(const boost::intrusive_ptr<qv::RasterFontImpl>& font) {
  auto text = std::make_unique<Text>();
  text->node = qv::makeObject<qv::RasterTextImpl>();
  text->font = font;
  // The vector holds owners, so its growth leaves earlier returned pointers valid.
  texts.push_back(std::move(text));
  return texts.back().get();
}

void TextDrawer::draw(qv::RendererImpl* renderer) {
  const kw_vm_tagRenderTargetInfo& target = renderer->getTargetInfo();
  const float w = float(target.width);
  const float h = float(target.height);
  camera->setPerspective(90.0f, w / h, 100.0f, 100000.0f);
  camera->setTranslation(float(target.width / 2), float(target.height / 2), 0.0f);
  const qv::Quat4 half = halfTurnAboutX();
  camera->setOrientationQuat(half);
  qv::MatrixBase cameraTransform;
  camera->getCompositeTransform(&cameraTransform);
  renderer->setCamera(camera.get(), &cameraTransform);

  // Texts lie over everything drawn before them.
  qv::gl::functions().glDisable(GL_DEPTH_TEST);
  const qv::Quat4 textOrientation = multiply(camera->getOrientationQuat(), half);
  for (const std::unique_ptr<Text>& text : texts) {
    // On a 1280x720 target, position 0.5, 0.5, 0 gives 640, 360, 360, straight ahead of the
    // camera.
    text->node->setTranslation(w * text->position[0], h * text->position[1], h / 2.0f + text->position[2]);
    text->node->setOrientationQuat(textOrientation);
    text->node->setScale(text->scale[0], text->scale[1], text->scale[2]);
    renderer->render(text->node.get(), text->node->getWorldMatrix(nullptr));
  }
  qv::gl::functions().glEnable(GL_DEPTH_TEST);
}
