/*
 * Loads the field scene, refuses it when a needed mesh is absent, and prepares it in place:
 * background, flash systems, texture biases and the net's depth writing. The loaded scene is held
 * in one member that the bias setters, the shadow step and the nested particle class all read, so
 * preload has to succeed before any of them is called. Named meshes go through one of two lookups:
 * one returns null for a missing mesh, the other reports an input failure.
 */
#include "FieldVisual.h"

#include <string>

#include "ozm_Error.h"
#include "ps_Effects.h"
#include "qv_ClassId.h"
#include "qv_CompositingMode.h"
#include "qv_Exterior.h"
#include "qv_Matrix.h"
#include "qv_Texture2D.h"
#include "qv_ViewportCleaner.h"

namespace {

const char* const kFlashMeshes[] = {"flash_geometry_00", "flash_geometry_01", "flash_geometry_02", "flash_geometry_03"};

// The callers use the result without a null check, so they rely on pushException not returning.
boost::intrusive_ptr<qv::MeshImpl> requireMesh(qv::SceneImpl& scene, const char* name) {
  boost::intrusive_ptr<qv::MeshImpl> mesh = findMesh(scene, name);
  if (!mesh) {
    const std::string text = std::string("field: the field scene has no mesh '") + name + "'";
    pushException(KW_OZM_EXCEPTION_IO, text.c_str());
  }
  return mesh;
}

// The nearest byte of a channel; not a number counts as nothing.
uint32_t toByte(float value) {
  // Written as a negated comparison because every comparison with NaN is false, which sends NaN
  // here along with zero and negatives. Below, 0.5 becomes 0.5 + 127.5 = 128.
  if (!(value > 0.0f)) return 0;
  if (value >= 1.0f) return 255;
  return uint32_t(0.5f + value * 255.0f);
}

}  // namespace

boost::intrusive_ptr<qv::MeshImpl> findMesh(qv::SceneImpl& scene, const char* name) {
  boost::intrusive_ptr<qv::QVBaseImpl> node = scene.findByName(name);
  // The lookup by name can yield an object of another class, so the class test must come before
  // the static cast.
  if (!node || !qv::isOfClass(node->getO3DType(), qv::O3D_Mesh)) return nullptr;
  return boost::intrusive_ptr<qv::MeshImpl>(static_cast<qv::MeshImpl*>(node.get()));
}

void FieldVisual::quantiseBackground(qv::SceneImpl& world) {
  boost::intrusive_ptr<qv::ViewportCleanerImpl> background = world.getBackground();
  if (!background) return;
  const float* colour = background->getColor();
  // Packed as alpha, red, green, blue from the top byte down: (0.2, 0.4, 0.6) becomes 0xFF336699.
  background->setColor(0xFF000000u | toByte(colour[0]) << 16 | toByte(colour[1]) << 8 | toByte(colour[2]));
}

void FieldVisual::preload() {
  boost::intrusive_ptr<qv::SceneImpl> loaded = assets("data/field");
  if (!loaded) pushException(KW_OZM_EXCEPTION_IO, "field: 'data/field' holds no world");
  // Checked before anything changes, so a refused scene stays as it was.
  requireMesh(*loaded, "gates_net");
  requireMesh(*loaded, "simple_grass");
  requireMesh(*loaded, "field_lines_marking_poly");
  // Must be set before the particle and bias calls below, which reach the scene through this
  // member.
  scene = loaded;
  quantiseBackground(*scene);
  particles.preload();
  setFieldTextureMipMapLodBias(0.0f);
  setMarkingTextureMipMapLodBias(0.0f);

  // The net is drawn after the goal behind it and must not hide it.
  qv::QVBaseArray nodes;
  scene->findAll(qv::O3D_SceneNode, nodes);
  const int32_t netId = qv::makeIdByString("gates_net");
  qv::MeshImpl* net = nullptr;
  for (int32_t i = 0; i < nodes.length(); ++i) {
    qv::QVBaseImpl* node = nodes[i].get();
    // The class is tested as well as the id, since the cast is unchecked. If several meshes carry
    // the id, the last one found is used.
    if (node != nullptr && node->getUserID() == netId && qv::isOfClass(node->getO3DType(), qv::O3D_Mesh))
      net = static_cast<qv::MeshImpl*>(node);
  }
  if (net == nullptr) return;
  for (int32_t i = 0; i < net->getSubmeshCount(); ++i) {
    boost::intrusive_ptr<qv::ExteriorImpl> exterior = net->getExterior(uint32_t(i));
    if (!exterior) continue;
    // An appearance without a compositing mode would write depth by default.
    if (!exterior->getCompositingMode()) exterior->setCompositingMode(new qv::CompositingModeImpl());
    // The mode is changed in place, so another appearance holding the same mode object is affected
    // too.
    exterior->getCompositingMode()->setDepthWriteEnable(false);
  }
}

void FieldVisual::FieldParticles::preload() {
  systems.clear();
  qv::SceneImpl& root = *visual.scene;
  for (const char* name : kFlashMeshes) {
    boost::intrusive_ptr<qv::QVBaseImpl> node = root.findByName(name);
    // Flash meshes are optional: a missing one is skipped, unlike the three meshes the scene must
    // have.
    if (!node || !qv::isOfClass(node->getO3DType(), qv::O3D_Mesh)) continue;
    boost::intrusive_ptr<qv::MeshImpl> mesh(static_cast<qv::MeshImpl*>(node.get()));
    boost::intrusive_ptr<qv::ParticleSystemImpl> system(new qv::ParticleSystemImpl());
    boost::intrusive_ptr<qv::MatrixImpl> toRoot(new qv::MatrixImpl());
    // The matrix carries mesh coordinates into root space, so the system's own mesh can hang
    // directly under the root. Wrapping &root is sound because visual.scene already holds a
    // reference, so the temporary pointer never drops the last one.
    mesh->getTransformTo(boost::intrusive_ptr<qv::SceneNodeImpl>(&root), toRoot);
    system->initialize(qv::createFlash(mesh, toRoot));
    root.addChild(system->getMesh());
    systems.push_back(system);
  }
}

void FieldVisual::FieldParticles::update(int32_t ms) {
  const float time = particleTime(ms);
  for (auto& system : systems) system->update(time);
}

void FieldVisual::setBias(const char* meshName, float bias) {
  boost::intrusive_ptr<qv::MeshImpl> mesh = requireMesh(*scene, meshName);
  boost::intrusive_ptr<qv::ExteriorImpl> exterior = mesh->getExterior(0);
  // A mesh without an appearance or texture is left alone, yet the setters have already recorded
  // the requested bias.
  if (!exterior) return;
  boost::intrusive_ptr<qv::Texture2DImpl> texture = exterior->getTexture(0);
  // setLodBias marks the texture changed: the renderer applies it again.
  if (texture) texture->setLodBias(bias);
}

void FieldVisual::setFieldTextureMipMapLodBias(float bias) {
  fieldTextureBias = bias;
  setBias("simple_grass", bias);
}

void FieldVisual::setMarkingTextureMipMapLodBias(float bias) {
  markingTextureBias = bias;
  setBias("field_lines_marking_poly", bias);
}

void FieldVisual::prepareForShadow() {
  qv::QVBaseArray nodes;
  scene->findAll(qv::O3D_SceneNode, nodes);
  for (int32_t i = 0; i < nodes.length(); ++i) {
    qv::QVBaseImpl* node = nodes[i].get();
    if (node == nullptr || !qv::isOfClass(node->getO3DType(), qv::O3D_SceneNode)) continue;
    auto* sceneNode = static_cast<qv::SceneNodeImpl*>(node);
    if (sceneNode->getScope() != 1) sceneNode->setScope(1);
  }
  // Has to follow the loop, which gives the grass scope 1 as well. 4096 is bit 12 alone and shares
  // no bit with 1.
  requireMesh(*scene, "simple_grass")->setScope(4096);
}
