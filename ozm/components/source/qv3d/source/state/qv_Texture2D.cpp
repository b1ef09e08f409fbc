/*
 * Keeps what a 2D texture adds to its base: an image, a combiner, blend mode and colour, wrap
 * modes and a LOD bias. The setters store their value and set m_changed; setImage alone skips this
 * when nothing differs. Searches and reference walks extend the base result with the image.
 * Animation reaches the blend colour through isCompatible and updateProperty, which must agree on
 * the property they accept.
 */
#include "qv_Texture2D.h"
#include "core/qv_ReferenceWalk.h"

#include "core/qv_Throw.h"
#include "ozm_Error.h"
#include "qv_AnimationTrack.h"

namespace qv {

namespace {

DuplicatorRegistration g_texture2DCopy(O3D_Texture2D, &copyObject<Texture2DImpl>);

// Not above 0 (NaN included) gives 0; above 1 gives 1.
float clampUnit(float value) {
  // Negated so that NaN ends here; a plain value <= 0 test would let NaN fall through both lines
  // and be returned.
  if (!(value > 0.0f)) return 0.0f;
  return value > 1.0f ? 1.0f : value;
}

}  // namespace

bool Texture2DImpl::checkDimensions(const ImageBaseImpl* image) {
  int32_t w = image->getWidth();
  int32_t h = image->getHeight();
  return w >= 1 && w <= MAX_DIMENSION && h >= 1 && h <= MAX_DIMENSION;
}

// Unknown values become clamp to edge, so setWrapping accepts any input. What it stores are GL
// values, not ITexture ones.
int32_t Texture2DImpl::wrapToGL(int32_t wrap) {
  switch (wrap) {
    case ITexture::WRAP_REPEAT: return GL_WRAP_REPEAT;
    case ITexture::WRAP_MIRRORED_REPEAT: return GL_WRAP_MIRRORED_REPEAT;
    default: return GL_WRAP_CLAMP_TO_EDGE;
  }
}

Texture2DImpl::Texture2DImpl(const boost::intrusive_ptr<ImageBaseImpl>& image) {
  QV_REQUIRE(image, KW_OZM_EXCEPTION_NULL_POINTER, failedCheck("!image"));
  // Must follow the null test, since checkDimensions reads through the pointer.
  QV_REQUIRE(checkDimensions(image), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, failedCheck("!checkDimensions(image)"));
  m_image = image;
}

Texture2DImpl::Texture2DImpl(const Texture2DImpl* source)
    : TextureImpl(source),
      m_blendColor{source->m_blendColor[0], source->m_blendColor[1], source->m_blendColor[2], source->m_blendColor[3]},
      m_image(source->m_image),
      m_wrapS(source->m_wrapS),
      m_wrapT(source->m_wrapT),
      m_blending(source->m_blending),
      m_lodBias(source->m_lodBias) {}

// The image goes first, then the combiner, as the renderer expects when it
// drops the last texture of an image.
Texture2DImpl::~Texture2DImpl() {
  m_image.reset();
  m_combiner.reset();
}

void Texture2DImpl::setImage(const boost::intrusive_ptr<ImageBaseImpl>& image) {
  QV_REQUIRE(image, KW_OZM_EXCEPTION_NULL_POINTER, failedCheck("!image"));
  QV_REQUIRE(checkDimensions(image), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, failedCheck("!checkDimensions(image)"));
  if (image == m_image) return;
  m_image = image;
  // The new image's GL texture has not been given this texture's wrap and
  // filter settings: with GL's defaults (a mipmapped minification filter)
  // an image without mipmaps would sample black.
  m_changed = 1;
}

void Texture2DImpl::setCombiner(const boost::intrusive_ptr<TextureCombinerImpl>& combiner) {
  m_combiner = combiner;
  m_changed = 1;
}

void Texture2DImpl::setBlending(int32_t function) {
  QV_REQUIRE(function >= ITexture::FUNC_ADD && function <= ITexture::FUNC_REPLACE, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             atPlace());
  m_blending = uint8_t(function);
  m_changed = 1;
}

// The top byte is ignored and the fourth component is set to 0: 0xFF804020 gives about 0.502,
// 0.251, 0.125 and 0.
void Texture2DImpl::setBlendColor(uint32_t argb) {
  m_blendColor[0] = float((argb >> 16) & 0xFFu) / 255.0f;
  m_blendColor[1] = float((argb >> 8) & 0xFFu) / 255.0f;
  m_blendColor[2] = float(argb & 0xFFu) / 255.0f;
  m_blendColor[3] = 0.0f;
  m_changed = 1;
}

void Texture2DImpl::setWrapping(int32_t wrapS, int32_t wrapT) {
  m_wrapS = wrapToGL(wrapS);
  m_wrapT = wrapToGL(wrapT);
  m_changed = 1;
}

void Texture2DImpl::setLodBias(float bias) {
  m_lodBias = bias;
  m_changed = 1;
}

boost::intrusive_ptr<QVBaseImpl> Texture2DImpl::find(int32_t userID) {
  boost::intrusive_ptr<QVBaseImpl> found = QVBaseImpl::find(userID);
  // The image is asked only when the base search finds nothing, so a match there wins over one in
  // the image.
  if (!found && m_image) found = m_image->find(userID);
  return found;
}

int32_t Texture2DImpl::findAll(int32_t typeMask, QVBaseArray& found) {
  int32_t added = QVBaseImpl::findAll(typeMask, found);
  // The image counts only if appendUnique really added it, so one that is already in the array
  // does not raise the result.
  if (m_image && isOfClass(m_image->getO3DType(), typeMask) && appendUnique(found, m_image.get())) ++added;
  return added;
}

int32_t Texture2DImpl::getReferences(QVBaseArray* references) {
  int32_t count = QVBaseImpl::getReferences(references);
  if (m_image) {
    appendReferenceTo(references, m_image.get());
    ++count;
  }
  return count;
}

bool Texture2DImpl::isCompatible(AnimationTrackImpl* track) const {
  if (track->getTargetProperty() == IAnimationTrack::COLOR) return true;
  return TransformableImpl::isCompatible(track);
}

int32_t Texture2DImpl::updateProperty(int32_t property, const float* values, int32_t count) {
  if (property != IAnimationTrack::COLOR) return TransformableImpl::updateProperty(property, values, count);
  // Writes three channels at most: a count of 2 leaves blue as it was, and the fourth component is
  // not touched.
  for (int32_t i = 0; i < 3 && i < count; ++i) m_blendColor[i] = clampUnit(values[i]);
  m_changed = 1;
  return 1;
}

}  // namespace qv
