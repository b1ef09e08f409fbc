// Readers of scene nodes and the world's background: groups, worlds,
// cameras, lights and backgrounds.
#include "core/qv_Throw.h"
#include "files/qv_Serializer_abstract.h"
#include "ozm_Error.h"
#include "qv_Bitmap.h"
#include "qv_Camera.h"
#include "qv_Light.h"
#include "qv_Scene.h"
#include "qv_SceneFormat.h"
#include "qv_Serializer.h"
#include "qv_Set.h"
#include "qv_ViewportCleaner.h"

namespace qv {

namespace {

// An exact match and not a minimum: a version other than this one takes the plain layout.
constexpr bool isExtended(int32_t version) { return version == sceneformat::kExtendedObjectVersion; }

}  // namespace

// Fills a group that the caller has made, so that readGroup and readWorld can share it for their
// different classes. The stream order is the node record, a child count, one reference per child
// and then the extended fields. It returns 1 or throws, and both callers ignore the result.
int32_t SerializerImpl::readGroupData(SetImpl* groupObject, InputStream* is, int32_t version) {
  boost::intrusive_ptr<SetImpl> group(groupObject);
  NodeData record(is, *this, version);
  record.apply(group);
  uint32_t childCount = is->readUInt32();
  // Asks for four bytes per child before the loop starts. The product is taken in 64 bits: in 32
  // bits a count of 0x40000001 would wrap to 4 and pass.
  QV_REQUIRE(uint64_t(childCount) * 4 <= uint64_t(is->available()), KW_OZM_EXCEPTION_IO, atPlace());
  for (uint32_t i = 0; i < childCount; ++i) {
    // None, or an object that is no scene node, is refused by addChild.
    group->addChild(readReference<SceneNodeImpl>(is, *this, O3D_SceneNode));
  }
  // The plain layout ends with the children. Reading these fields there would eat bytes of what
  // follows, such as the world's camera reference.
  if (isExtended(version)) {
    group->setLODEnabled(is->readBoolean());
    group->setHysteresis(is->readFloat32());
    group->setLODParameter(is->readFloat32());
  }
  return 1;
}

boost::intrusive_ptr<QVBaseImpl> SerializerImpl::readGroup(InputStream* is, int32_t version) {
  boost::intrusive_ptr<SetImpl> group = makeObject<SetImpl>();
  readGroupData(group.get(), is, version);
  return group;
}

boost::intrusive_ptr<QVBaseImpl> SerializerImpl::readWorld(InputStream* is, int32_t version) {
  boost::intrusive_ptr<SceneImpl> world = makeObject<SceneImpl>();
  readGroupData(world.get(), is, version);
  boost::intrusive_ptr<CameraImpl> camera = readReference<CameraImpl>(is, *this, O3D_Camera);
  if (camera) {
    // Climbs from the camera's parent until it meets this world or runs out of parents. A camera
    // nested in a group of the world is thus left where it is.
    SceneNodeImpl* ancestor = camera->getParent();
    while (ancestor != nullptr && ancestor != world.get()) ancestor = ancestor->getParent();
    // A camera outside the world joins it; one with a parent elsewhere is
    // refused by addChild.
    if (ancestor == nullptr) world->addChild(camera);
    // By now the camera is below this world, either found there by the climb or just added.
    world->setActiveCamera(camera);
  }
  world->setBackground(readReference<ViewportCleanerImpl>(is, *this, O3D_ViewportCleaner));
  return world;
}

boost::intrusive_ptr<QVBaseImpl> SerializerImpl::readCamera(InputStream* is, int32_t version) {
  boost::intrusive_ptr<CameraImpl> camera = makeObject<CameraImpl>();
  NodeData record(is, *this, version);
  record.apply(camera);
  // This byte decides what follows: a transform for GENERIC, four floats for the other kinds.
  int32_t projection = is->read();
  if (projection == ICamera::GENERIC) {
    camera->setGeneric(readTransform(is, version));
    return camera;
  }
  // Refuses an unknown kind before four floats are read on its behalf. SCREEN is accepted in the
  // extended version only.
  QV_REQUIRE(projection == ICamera::PARALLEL || projection == ICamera::PERSPECTIVE ||
                 (projection == ICamera::SCREEN && isExtended(version)),
             KW_OZM_EXCEPTION_IO, atPlace());
  float values[4];
  for (float& v : values) v = is->readFloat32();
  if (projection == ICamera::PARALLEL)
    camera->setParallel(values[0], values[1], values[2], values[3], false);
  else if (projection == ICamera::PERSPECTIVE)
    camera->setPerspective(values[0], values[1], values[2], values[3], false);
  else
    camera->setScreen(values[0], values[1], values[2], values[3]);
  return camera;
}

boost::intrusive_ptr<QVBaseImpl> SerializerImpl::readLight(InputStream* is, int32_t version) {
  boost::intrusive_ptr<LightImpl> light = makeObject<LightImpl>();
  NodeData record(is, *this, version);
  record.apply(light);
  // Read into locals one statement at a time, because C++ leaves the order in which call arguments
  // are evaluated open and the stream order must hold.
  float constant = is->readFloat32();
  float linear = is->readFloat32();
  float quadratic = is->readFloat32();
  light->setAttenuation(constant, linear, quadratic);
  // Maps a byte to the range 0 to 1, so 255 gives 1.0 and 51 gives 0.2. Declarators are evaluated
  // from left to right, which keeps the r, g, b order.
  float r = float(is->read()) / 255.0f, g = float(is->read()) / 255.0f, b = float(is->read()) / 255.0f;
  light->setColor(r, g, b);
  light->setMode(is->read());
  light->setIntensity(is->readFloat32());
  light->setSpotAngle(is->readFloat32());
  light->setSpotExponent(is->readFloat32());
  return light;
}

boost::intrusive_ptr<QVBaseImpl> SerializerImpl::readBackground(InputStream* is, int32_t version) {
  boost::intrusive_ptr<ViewportCleanerImpl> background = makeObject<ViewportCleanerImpl>();
  Object3DData record(is, *this, version);
  record.apply(background);
  uint32_t r = is->read(), g = is->read(), b = is->read(), a = is->read();
  // The stream has alpha last, the packed colour has it on top: bytes 10, 20, 30, FF in hex become
  // 0xFF102030. The unsigned type keeps the shift by 24 out of the sign bit.
  background->setColor((a << 24) | (r << 16) | (g << 8) | b);
  background->setImage(readReference<BitmapImpl>(is, *this, O3D_Bitmap));
  int32_t modeX = is->read();
  int32_t modeY = is->read();
  background->setImageMode(modeX, modeY);
  int32_t crop[4];
  for (int32_t& v : crop) v = is->readInt32();
  background->setCrop(crop[0], crop[1], crop[2], crop[3]);
  background->setDepthClearEnable(is->readBoolean());
  // The plain layout has one flag for all four channels and ends here.
  if (!isExtended(version)) {
    background->setColorClearMask(is->readBoolean() ? 0xFFFFFFFFu : 0u);
    return background;
  }
  // The float after the depth-clear flag is read and not kept; extended
  // backgrounds clear depth to 0. The two integers after it are unused.
  (void)is->readFloat32();
  background->setDepth(0.0f);
  (void)is->readInt32();
  (void)is->readInt32();
  uint32_t mask[4];
  for (uint32_t& byte : mask) {
    byte = is->read();
    QV_REQUIRE(byte == 0 || byte == 0xFF, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace());
  }
  // The bytes take the same places as in the colour above: FF, FF, FF, 00 gives 0x00FFFFFF, which
  // leaves out alpha.
  background->setColorClearMask((mask[0] << 16) | (mask[1] << 8) | mask[2] | (mask[3] << 24));
  return background;
}

}  // namespace qv
