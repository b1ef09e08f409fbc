/*
 * Holds the state of a texture and gives back the GL object the renderer made for it. Changing the
 * image only sets a mark, and no GL call is made until the renderer next uses the texture. The one
 * GL call here is the deletion, which also takes the texture out of the renderer's list and texel
 * total.
 */
#include "m3g/m3g_Texture2D.h"

#include "common/com_Cast.h"
#include "kwtv/kwtvGL.h"
#include "m3g/m3g_AnimationTrack.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_Image2D.h"

namespace {

// A blend-colour channel: 0 to 1 scaled, above 1 saturated, anything else
// (below 0, NaN) 0.
int32_t blendChannel(float v) {
  // NaN fails both comparisons and so reaches the final 0. 0.5 gives 32768.
  if (v >= 0.0f && v <= 1.0f) return static_cast<int32_t>(v * 65536.0f);
  if (v > 1.0f) return 0x10000;
  return 0;
}

}  // namespace

int32_t m3g_Texture2D::liveCount = 0;

com_ClassInfo* m3g_Texture2D::getClassInfo() {
  return com_ClassInfo::define<m3g_Texture2D, m3g_Transformable>("m3g_Texture2D");
}

com_ClassInfo* m3g_Texture2D::getClass() const { return getClassInfo(); }

m3g_Texture2D::m3g_Texture2D() { ++liveCount; }

m3g_Texture2D::m3g_Texture2D(m3g_Image2D* newImage) {
  ++liveCount;
  initImage(newImage);
}

m3g_Texture2D::~m3g_Texture2D() {
  deleteGLTexture(m3g_Graphics3D::getInstance(false));
  --liveCount;
  com_clear(&image);
}

void m3g_Texture2D::initImage(m3g_Image2D* newImage) {
  levelFilter = FILTER_BASE_LEVEL;
  imageFilter = FILTER_NEAREST;
  wrapS = WRAP_REPEAT;
  wrapT = WRAP_REPEAT;
  blending = FUNC_MODULATE;
  // Forgets the GL name without deleting it, so this is for a texture that has none yet; setImage
  // is the way to change the image later.
  glName = 0;
  uploadedWidth = 0;
  uploadedHeight = 0;
  for (int32_t& c : blendColor) c = 0;
  dirty = 1;
  com_store(&image, newImage);
}

void m3g_Texture2D::setImage(m3g_Image2D* newImage) {
  com_store(&image, newImage);
  dirty = 1;
}

void m3g_Texture2D::find(int32_t id, m3g_Object3D** out) {
  m3g_Object3D::find(id, out);
  if (*out == nullptr && image != nullptr && image->userId == id) com_store(out, static_cast<m3g_Object3D*>(image));
}

bool m3g_Texture2D::isCompatible(const m3g_AnimationTrack* track) const {
  return track->targetProperty == m3g_COLOR || m3g_Transformable::isCompatible(track);
}

void m3g_Texture2D::updateProperty(int32_t property, const float* values, int32_t componentCount, uint8_t* handled) {
  if (property != m3g_COLOR) {
    m3g_Transformable::updateProperty(property, values, componentCount, handled);
    return;
  }
  // At most three components are taken, so the alpha in blendColor[3] is not animated.
  for (int32_t i = 0; i < componentCount && i < 3; ++i) blendColor[i] = blendChannel(values[i]);
}

void m3g_Texture2D::duplicateImpl(m3g_Object3D** out) { com_clear(out); }

void m3g_Texture2D::deleteGLTexture(m3g_Graphics3D* renderer) {
  // Done even without a GL name, since the destructor comes through here and no entry may keep
  // pointing at a dead texture.
  for (m3g_Texture2D*& last : m3g_Graphics3D::lastTextureSetUp)
    if (last == this) last = nullptr;
  if (glName == 0) return;
  const GLuint name = glName;
  kwtvGL::gl().glDeleteTextures(1, &name);
  glName = 0;
  if (previous != nullptr) previous->next = next;
  if (next != nullptr) next->previous = previous;
  if (renderer != nullptr) {
    if (renderer->glTextures == this) renderer->glTextures = next;
    // Needs the uploaded size, so the fields are zeroed only afterwards.
    renderer->texelCount -= uploadedWidth * uploadedHeight;
  }
  previous = nullptr;
  next = nullptr;
  uploadedWidth = 0;
  uploadedHeight = 0;
}
