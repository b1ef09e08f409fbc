/*
 * Draws the ball's shadow as a textured mesh whose colour multiplies the ground's. The Decal
 * constructor builds the material once and keeps the index of its "strength" uniform. On each call
 * drawBallShadow casts a ray down from the ball, lets lookFor turn the distances into a look, and
 * writes that look, the depth bias and the new place into the decal. The compositing object is
 * shared with the mesh's appearance, so changing it there changes how the decal is drawn.
 */
#include "BallShadow.h"

#include <cmath>
#include <string>

#include "ozm_Error.h"
#include "qv_PolygonSettings.h"
#include "qv_Storage.h"

namespace shadow {

namespace {
// GLSL ES fragment shaders have no default float precision, so the line has to come before the
// first float declaration.
ozm_BasicString<char> precise(const char* text) {
  std::string whole = std::string("precision highp float;\n") + text;
  return ozm_BasicString<char>(whole.c_str(), int32_t(whole.size()));
}

// Compares the two translations as they are, so both nodes must be placed in the same space for
// the result to be a true distance.
float translationDistance(const qv::TransformableImpl& a, const qv::TransformableImpl& b) {
  float ax = 0, ay = 0, az = 0, bx = 0, by = 0, bz = 0;
  a.getTranslation(&ax, &ay, &az);
  b.getTranslation(&bx, &by, &bz);
  return std::sqrt((ax - bx) * (ax - bx) + (ay - by) * (ay - by) + (az - bz) * (az - bz));
}
}  // namespace

const char* const ShadowShader::s_vertexShader =
    "attribute vec4 qv_position;\n"
    "attribute vec4 qv_texcoord0;\n"
    "uniform vec2 tex0_tiling;\n"
    "uniform vec2 tex0_offset;\n"
    "varying vec2 tc0;\n"
    "void main() {\n"
    "  gl_Position = qv_ModelViewProjectionMatrix * qv_position;\n"
    "  tc0 = qv_texcoord0.xy * tex0_tiling + tex0_offset;\n"
    "}\n";

// The output is a factor for the ground's colour: a black mask texel with strength 0.4 leaves 40
// percent of it, and strength 1 leaves it unchanged even there. Alpha 1 keeps the alpha below as
// it is.
const char* const ShadowShader::s_fragmentShader =
    "uniform sampler2D tex0;\n"
    "uniform float strength;\n"
    "varying vec2 tc0;\n"
    "void main() {\n"
    "  gl_FragColor = vec4(texture2D(tex0, tc0).rgb + strength, 1.0);\n"
    "}\n";

ShadowShader::ShadowShader() {
  program = new qv::ShaderProgramImpl(new qv::VertexShaderImpl(precise(s_vertexShader)),
                                      new qv::FragmentShaderImpl(precise(s_fragmentShader)));
  // "mask" and "strength" are the names Decal looks up, while "tex0" must match the sampler in the
  // fragment source; a rename has to be made on both sides.
  maps["mask"] = MapParams{"tex0"};
  plainUniforms["strength"] = qv::ShaderUniformsImpl::UVT_FLOAT;
}

Decal::Decal(const boost::intrusive_ptr<qv::MeshImpl>& mesh, const boost::intrusive_ptr<qv::Texture2DImpl>& texture)
    : mesh(mesh) {
  compositing = new qv::CompositingModeImpl();
  compositing->setBlending(qv::CompositingModeImpl::REPLACE);
  compositing->setDepthWriteEnable(false);
  // The negative offset pulls the decal towards the viewer so that it does not flicker against the
  // surface it lies on. It holds until the first hit, when drawBallShadow sets the configured
  // bias.
  compositing->setDepthOffset(-10.0f, -10.0f);
  compositing->setBlending(qv::CompositingModeImpl::MODULATE);
  boost::intrusive_ptr<qv::PolygonSettingsImpl> polygons(new qv::PolygonSettingsImpl());
  polygons->setCulling(qv::PolygonSettingsImpl::CULL_NONE);
  // The shader only lives while the material is made: nothing after this
  // looks its maps up again.
  ShadowShader shader;
  std::unique_ptr<materials::Material> made = materials::Material::instantiateExterior(shader);
  materials::Map mask;
  made->setMap("mask", mask);
  made->bindTexture("mask", texture);
  made->exterior->setPolygonMode(polygons);
  made->exterior->setCompositingMode(compositing);
  made->exterior->setLayer(10);
  mesh->setExterior(0, made->exterior);
  // Taken while made still owns the material, as the move below leaves it empty.
  strengthIndex = made->uniformIndex("strength");
  material = std::move(made);
}

// The distance counts in lengths of the direction vector: from (1, 2, 5) along (0, 0, -1) a
// distance of 4.7 gives (1, 2, 0.3).
void Decal::moveDecal(const qv::RayIntersectionImpl& hit) {
  const float* o = hit.getRayOrigin();
  const float* d = hit.getRayDirection();
  const float t = hit.getDistance();
  mesh->setTranslation(o[0] + t * d[0], o[1] + t * d[1], o[2] + t * d[2]);
}

Look lookFor(const config::Shadow& config, float hitDistance, float cameraDistance) {
  float w = 1.0f;
  const float start = config.dissolve_camera_distance_start();
  const float finish = config.dissolve_camera_distance_finish();
  // If finish does not lie beyond start, w stays 1 and the camera's distance has no effect.
  // Otherwise start 10 and finish 20 give w = 0.5 at distance 15.
  if (finish > start) {
    const float t = (cameraDistance - start) / (finish - start);
    w = t < 0.0f ? 1.0f : (t > 1.0f ? 0.0f : 1.0f - t);
  }
  // A configuration without a dissolve height would divide by zero: such a
  // shadow never fades by height.
  float h = 0.0f;
  if (config.dissolve_height() > 0.0f) {
    h = hitDistance / config.dissolve_height();
    h = h < 0.0f ? 0.0f : (h > 1.0f ? 1.0f : h);
  }
  Look look;
  // A larger value means a lighter shadow: strenght 0.8, h 0.25 and w 0.5 give 1 - 0.8 * 0.75 *
  // 0.5 = 0.7.
  look.strength = 1.0f - config.strenght() * (1.0f - h) * w;
  look.scale =
      float((1.0 - double(h)) * double(config.size_on_ground()) - double(h) * double(config.size_on_dissolve_height()));
  return look;
}

boost::intrusive_ptr<qv::Texture2DImpl> loadShadowTexture(const char* path) {
  boost::intrusive_ptr<qv::ImageBaseImpl> image = qv::StorageImpl::instance()->getImage(path, false);
  if (!image) pushException(KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "ball shadow: the shadow file holds no image");
  return new qv::Texture2DImpl(image);
}

void drawBallShadow(Decal& decal, const config::Shadow& config, qv::SetImpl& root, const qv::CameraImpl* camera,
                    const glm::vec3& ball) {
  boost::intrusive_ptr<qv::RayIntersectionImpl> hit(new qv::RayIntersectionImpl());
  // The direction has length 1, so the hit distance is the ball's height above the surface in the
  // units of its position.
  if (!root.pick(kShadowScope, ball.x, ball.y, ball.z, 0.0f, 0.0f, -1.0f, hit)) return;
  // The fading uses where the decal stood before this frame's move.
  // Without a camera nothing fades by distance: the distance is the start.
  const float cameraDistance =
      camera != nullptr ? translationDistance(*decal.mesh, *camera) : config.dissolve_camera_distance_start();
  const Look look = lookFor(config, hit->getDistance(), cameraDistance);
  decal.material->uniforms->setUniformValue(decal.strengthIndex, look.strength);
  decal.mesh->setScale(look.scale, look.scale, look.scale);
  const config::DepthBias& bias = config.decal().depth_bias();
  decal.compositing->setDepthOffset(bias.factor(), bias.units());
  decal.moveDecal(*hit);
}

}  // namespace shadow
