// The ball's shadow: a unit square decal, textured with the shadow image and
// multiplied onto what lies under it, put each frame where a ray straight
// down from the ball meets the grass, sized by the ball's height and faded
// by height and by the camera's distance.
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <glm/vec3.hpp>
#include <memory>

#include "Materials.h"
#include "qv_Camera.h"
#include "qv_CompositingMode.h"
#include "qv_Mesh.h"
#include "qv_RayIntersection.h"
#include "qv_Set.h"
#include "shadow.pb.h"

namespace shadow {

// The grass surfaces the shadow may land on carry this scope bit.
constexpr int32_t kShadowScope = 4096;

// The shadow program with its map "mask" on sampler "tex0" and its float
// "strength" (1 = no darkening).
class ShadowShader : public materials::Shader {
 public:
  ShadowShader();
  static const char* const s_vertexShader;
  static const char* const s_fragmentShader;
};

class Decal {
 public:
  // Gives the mesh's submesh 0 the decal's appearance: multiplicative
  // blending, no depth writes, no culling, layer 10, the texture as "mask".
  Decal(const boost::intrusive_ptr<qv::MeshImpl>& mesh, const boost::intrusive_ptr<qv::Texture2DImpl>& texture);

  // The mesh goes to the ray's hit point.
  void moveDecal(const qv::RayIntersectionImpl& hit);

  boost::intrusive_ptr<qv::MeshImpl> mesh;
  std::unique_ptr<materials::Material> material;
  boost::intrusive_ptr<qv::CompositingModeImpl> compositing;
  // Of "strength" in the material's table.
  int32_t strengthIndex = -1;
};

// What the decal looks like for a ball `hitDistance` above the surface
// under it, seen from `cameraDistance` away.
struct Look {
  float strength = 1.0f;
  float scale = 0.0f;
};
Look lookFor(const config::Shadow& config, float hitDistance, float cameraDistance);

// The shadow texture: "data/ball_shadow.png" with the engine's default
// sampling.
boost::intrusive_ptr<qv::Texture2DImpl> loadShadowTexture(const char* path);

// Picks `root` straight down from `ball` (scene units) with the shadow
// scope; on a hit the decal takes the look, the configured depth bias and
// the hit point. No hit: the decal keeps its last place and look. The
// camera may be null (then no fading by distance).
void drawBallShadow(Decal& decal, const config::Shadow& config, qv::SetImpl& root, const qv::CameraImpl* camera,
                    const glm::vec3& ball);

}  // namespace shadow
