/*
 * Turns an appearance into GL state and handles the search, animation and copying of its shared
 * components. Shading goes from polygon mode and material to the texture units, where each unit is
 * bound, given its matrix and, if its texture is new or changed, its pixels. The work saved
 * between draws rests on shared state: the last texture set up per unit, the dirty and changed
 * marks, and the renderer's texel count. A unit must be made active and its texture bound before
 * any later call for it, since GL applies those calls to the current unit and binding.
 */
#include "m3g/m3g_Appearance.h"

#include "common/com_Cast.h"
#include "common/com_LogStream.h"
#include "kwtv/kwtvGL.h"
#include "m3g/m3g_CompositingMode.h"
#include "m3g/m3g_Fog.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_Image2D.h"
#include "m3g/m3g_Material.h"
#include "m3g/m3g_PolygonMode.h"
#include "m3g/m3g_RenderQueue.h"
#include "m3g/m3g_Texture2D.h"
#include "math/Matrix4.h"

namespace {

GLenum textureFunction(int32_t blending) {
  switch (blending) {
    case m3g_Texture2D::FUNC_ADD: return GL_ADD;
    case m3g_Texture2D::FUNC_BLEND: return GL_BLEND;
    case m3g_Texture2D::FUNC_DECAL: return GL_DECAL;
    case m3g_Texture2D::FUNC_MODULATE: return GL_MODULATE;
    default: return GL_REPLACE;
  }
}

// True for the formats whose pixels must go through glCompressedTexImage2D; upload sends paletted
// images the same way, whatever this returns.
bool isCompressed(GLenum format) {
  switch (format) {
    case GL_ATC_RGB_AMD:
    case GL_ATC_RGBA_EXPLICIT_ALPHA_AMD:
    case GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG:
    case GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG:
    case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT: return true;
    default: return false;
  }
}

// The texture's composite transform as the GL texture matrix.
void loadTextureMatrix(const kwtvGLTable& gl, const m3g_Texture2D* texture) {
  m3g_Transform composite;
  texture->getCompositeTransform(&composite);
  gl.glMatrixMode(GL_TEXTURE);
  if (composite.isKnownIdentity()) {
    gl.glLoadIdentity();
  } else {
    Matrix4 fixed;
    composite.toMatrix4(&fixed);
    // Matrix4 is read here as row-major while GL takes columns, so the copy transposes: the
    // element at row 0, column 3 moves from index 3 to index 12.
    GLfixed columns[16];
    for (int row = 0; row < 4; ++row)
      for (int c = 0; c < 4; ++c) columns[4 * c + row] = fixed.m[4 * row + c];
    gl.glLoadMatrixx(columns);
  }
  // Restores the modelview mode, so that matrix calls made after this do not land on the texture
  // matrix.
  gl.glMatrixMode(GL_MODELVIEW);
}

void upload(const kwtvGLTable& gl, m3g_Graphics3D* renderer, m3g_Texture2D* texture) {
  m3g_Image2D* image = texture->image;
  // The marks are cleared before the size check, so an image that fails it is reported once and
  // not again at each draw, until something marks it anew.
  texture->dirty = 0;
  image->changed = 0;
  // The size and the byte count come from a file: GL would read past the
  // pixels of an image whose bytes do not cover its size.
  if (!image->hasPixelsForSize()) {
    com_LogStream::printf("m3g_Texture2D: image %dx%d of format %d has %d bytes, not uploaded\n",
                          static_cast<int>(image->width), static_cast<int>(image->height),
                          static_cast<int>(image->format), static_cast<int>(image->length));
    return;
  }
  ++m3g_Graphics3D::textureUploads;
  // Only the difference is added, because a texture may replace its own earlier pixels: going from
  // 64x64 to 128x128 adds 16384 - 4096 = 12288 texels.
  renderer->texelCount += image->width * image->height - texture->uploadedWidth * texture->uploadedHeight;
  texture->uploadedWidth = image->width;
  texture->uploadedHeight = image->height;
  // Rows are tightly packed. With GL's default alignment of 4, a row of five 3-byte pixels would
  // be read as 16 bytes instead of 15, and later rows would shift.
  gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  const GLenum format = kwtvGL::getInternalFormat(image->format, image->palette != 0);
  if (isCompressed(format) || image->palette != 0)
    gl.glCompressedTexImage2D(GL_TEXTURE_2D, 0, format, image->width, image->height, 0, image->length, image->data);
  else
    gl.glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), image->width, image->height, 0, format,
                    kwtvGL::getPixelType(image->format), image->data);
}

// Brings one unit in line with its texture, or disables it when there is no texture or no image.
// The renderer is not touched on the disabling path, so it may be null there.
void setUpUnit(const kwtvGLTable& gl, m3g_Graphics3D* renderer, int32_t unit, m3g_Texture2D* texture) {
  gl.glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
  if (texture == nullptr || texture->image == nullptr) {
    kwtvGL::setTextureUnitEnabled(unit, 0);
    return;
  }
  kwtvGL::setTextureUnitEnabled(unit, 1);
  bool isNew = false;
  // The GL name is made at first use, and the texture is then linked to the renderer. A new name
  // has no pixels yet, so isNew forces an upload even when nothing is marked dirty.
  if (texture->glName == 0) {
    GLuint name = 0;
    gl.glGenTextures(1, &name);
    texture->glName = name;
    renderer->linkTexture(texture);
    isNew = true;
  }
  texture->boundStamp = renderer->frameStamp;
  gl.glBindTexture(GL_TEXTURE_2D, texture->glName);
  // Binding and matrix come before the early return below, so a texture transform that changes
  // between draws takes effect without a new upload.
  loadTextureMatrix(gl, texture);
  const bool needsUpload = isNew || texture->dirty != 0 || texture->image->changed != 0;
  // A unit keeps its environment and the texture its parameters; only new
  // pixels must still reach GL.
  if (texture == m3g_Graphics3D::lastTextureSetUp[unit] && !needsUpload) return;
  // The fixed-point call takes enum values as they are, not scaled to 16.16.
  gl.glTexEnvx(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<GLfixed>(textureFunction(texture->blending)));
  gl.glTexEnvxv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, texture->blendColor);
  if (needsUpload) upload(gl, renderer, texture);
  gl.glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S,
                     texture->wrapS == m3g_Texture2D::WRAP_CLAMP ? GL_CLAMP_TO_EDGE : GL_REPEAT);
  gl.glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T,
                     texture->wrapT == m3g_Texture2D::WRAP_CLAMP ? GL_CLAMP_TO_EDGE : GL_REPEAT);
  const GLfixed filter = texture->imageFilter == m3g_Texture2D::FILTER_NEAREST ? GL_NEAREST : GL_LINEAR;
  gl.glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  gl.glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  // Recorded last, once environment, pixels and parameters have all been issued; the early return
  // above relies on that.
  m3g_Graphics3D::lastTextureSetUp[unit] = texture;
}

// Does nothing once a match is held, so in a chain of calls the first component with the id wins.
template <class T>
void findIn(T* component, int32_t id, m3g_Object3D** out) {
  if (*out == nullptr && component != nullptr && component->userId == id)
    com_store(out, static_cast<m3g_Object3D*>(component));
}

}  // namespace

com_ClassInfo* m3g_Appearance::getClassInfo() {
  return com_ClassInfo::define<m3g_Appearance, m3g_Object3D>("m3g_Appearance");
}

com_ClassInfo* m3g_Appearance::getClass() const { return getClassInfo(); }

m3g_Appearance::~m3g_Appearance() {
  com_clear(&compositingMode);
  com_clear(&fog);
  com_clear(&polygonMode);
  com_clear(&material);
  for (m3g_Texture2D*& texture : textures) com_clear(&texture);
}

void m3g_Appearance::find(int32_t id, m3g_Object3D** out) {
  m3g_Object3D::find(id, out);
  findIn(compositingMode, id, out);
  findIn(fog, id, out);
  findIn(polygonMode, id, out);
  findIn(material, id, out);
  for (m3g_Texture2D* texture : textures) findIn(texture, id, out);
}

int32_t m3g_Appearance::animate(int32_t worldTime, uint8_t* handled) {
  m3g_Object3D* parts[] = {compositingMode, fog, material, textures[0], textures[1]};
  int32_t validity = m3g_NEVER;
  // Polygon mode is not in the list. A part that clears handled ends the loop at once, so the
  // parts after it are not animated in this call.
  for (m3g_Object3D* part : parts) {
    if (part == nullptr) continue;
    const int32_t v = part->animate(worldTime, handled);
    if (*handled == 0) return m3g_NEVER;
    if (v < validity) validity = v;
  }
  return validity;
}

void m3g_Appearance::duplicateImpl(m3g_Object3D** out) {
  m3g_Appearance* copy = new m3g_Appearance();
  if (copy == nullptr) {
    com_Exception::raise(com_Exception::OutOfMemoryError);
    com_clear(out);
    return;
  }
  // com_store takes a counted reference for the copy, matching the com_clear calls in the
  // destructor; the components themselves are not duplicated.
  com_store(&copy->compositingMode, compositingMode);
  com_store(&copy->fog, fog);
  com_store(&copy->polygonMode, polygonMode);
  com_store(&copy->material, material);
  for (int32_t unit = 0; unit < Units; ++unit) com_store(&copy->textures[unit], textures[unit]);
  copy->layerWord = layerWord;
  com_store(out, static_cast<m3g_Object3D*>(copy));
}

void m3g_Appearance::setLayer(int32_t layer) {
  // Layer -1 on a word of 0x100 gives 0x1FF: the presence bit stays, and getLayer reads the low
  // byte 0xFF back as -1.
  layerWord = (layerWord & ~0xFF) | (layer & 0xFF);
  m3g_RenderQueue::invalidateAll();
}

// A null appearance is accepted: each step is then given null, and both texture units are
// disabled.
void m3g_Appearance::applyShading(m3g_Graphics3D* renderer, const m3g_Appearance* appearance) {
  m3g_PolygonMode::apply(appearance != nullptr ? appearance->polygonMode : nullptr);
  m3g_Material::apply(appearance != nullptr ? appearance->material : nullptr);
  applyTextures(renderer, appearance);
}

void m3g_Appearance::applyTextures(m3g_Graphics3D* renderer, const m3g_Appearance* appearance) {
  const kwtvGLTable& gl = kwtvGL::gl();
  if (renderer == nullptr) renderer = m3g_Graphics3D::getInstance(true);
  // Going from the last unit down leaves unit 0 active when the loop ends.
  for (int32_t unit = Units - 1; unit >= 0; --unit) {
    m3g_Texture2D* texture = appearance != nullptr ? appearance->textures[unit] : nullptr;
    // Without a renderer there is no list to link a texture to and no frame stamp, so each unit is
    // disabled instead.
    if (renderer == nullptr) texture = nullptr;
    setUpUnit(gl, renderer, unit, texture);
  }
}
