/*
 * Decides at each update where the camera stands and draws the frame from there. update takes the
 * place from the cinematic, from a chase of the followed arrow or from the player, and render
 * sends it through three drawing passes of the game, setting before each one the view point and
 * slopes that isOutsideView tests against. The constructor builds the light, the background, the
 * frame scene and the fog, then walks the level once to put the fog on its meshes. Loading takes
 * two steps: loadState reads ids, and restorePointers turns them into objects.
 */
#include "ap_GameRenderer.h"

#include <algorithm>
#include <cmath>

#include "ap_APGameCanvas.h"
#include "ap_DebugHooks.h"
#include "ap_GameArrows.h"
#include "ap_GameObject.h"
#include "ap_IGame.h"
#include "ap_RES.h"
#include "ap_RMS.h"
#include "ap_UtilsAlg.h"
#include "ap_UtilsM3G.h"
#include "common/ap_HashContainer.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_Ref.h"
#include "m3g/m3g_Appearance.h"
#include "m3g/m3g_Background.h"
#include "m3g/m3g_Camera.h"
#include "m3g/m3g_Fog.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_Group.h"
#include "m3g/m3g_Light.h"
#include "m3g/m3g_Mesh.h"
#include "m3g/m3g_World.h"
#include "m3g/mid_Graphics.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "midp/mid_String.h"

com_ClassInfo* ap_GameRenderer::getClassInfo() {
  return com_ClassInfo::define<ap_GameRenderer, ap_GameRendererPart>("ap_GameRenderer");
}
com_ClassInfo* ap_GameRenderer::getClass() const { return getClassInfo(); }

namespace {

// The bonus shooting level draws its frame over the level with these.
constexpr char16_t FrameScene[] = u"/frm.m3g";
constexpr char16_t FrameTexture[] = u"/stp.ctx";
constexpr int32_t White16 = 0xFFFF;

}  // namespace

ap_GameRenderer::ap_GameRenderer(ap_IGame* game) : m_game(game) {
  if (game != nullptr) m_level = game->getLevelData();
  m3g_Light::create(&m_light);
  if (m_light != nullptr) {
    // Scope -1 has every bit set, so the light reaches nodes of whatever nonzero scope; the same
    // value on a camera lets it see them.
    m_light->scope = -1;
    for (int32_t& c : m_light->color) c = White16;
    m_light->setMode(m3g_Light::AMBIENT);
  }
  // The level is drawn over what the fill (or the screen) left: only the
  // depth is cleared.
  com_store(&m_background, new m3g_Background());
  m_background->flags =
      static_cast<uint8_t>((m_background->flags & ~m3g_Background::ColorClear) | m3g_Background::DepthClear);
  if (game != nullptr && game->getCurLevel()) {
    com_Ref<mid_String> scene, texture;
    mid_String::create(scene.slot(), FrameScene);
    mid_String::create(texture.slot(), FrameTexture);
    com_Ref<m3g_Node> loaded;
    game->loadM3G(loaded.slot(), scene.get(), nullptr, texture.get());
    // A scene that is not a world is dropped: m_frame stays null and render skips the frame.
    if (loaded && com_isInstance<m3g_World>(loaded.get())) {
      com_store(&m_frame, static_cast<m3g_World*>(loaded.get()));
      m_frame->setBackground(m_background);
      if (m_frame->getActiveCamera() != nullptr) m_frame->getActiveCamera()->scope = -1;
    }
  }
  if (m_level != nullptr && m_level->isFogOn()) {
    com_store(&m_fog, new m3g_Fog());
    m_fog->mode = m3g_Fog::LINEAR;
    const int32_t rgb = m_level->getFogColour();
    // Widens 8 bits to 16: 0xFF * 257 = 0xFFFF and 0x80 * 257 = 0x8080, so black and full
    // brightness stay exact.
    m_fog->color[0] = ((rgb >> 16) & 0xFF) * 257;
    m_fog->color[1] = ((rgb >> 8) & 0xFF) * 257;
    m_fog->color[2] = (rgb & 0xFF) * 257;
    m_fog->color[3] = 0;
    m_fog->nearDistance = static_cast<float>(m_level->getFogNear());
    m_fog->farDistance = static_cast<float>(m_level->getFogFar());
  }
  // The walk runs even when m_fog is null, because it also strips the fog from groups marked to
  // have none.
  if (game != nullptr) {
    com_Ref<WalkSetFog> walker(new WalkSetFog(m_fog));
    game->walkLevel(walker.get());
  }
}

// Releases the counted references; m_game and m_level were assigned plainly and are left alone.
ap_GameRenderer::~ap_GameRenderer() {
  com_clear(&m_followedArrow);
  com_clear(&m_followedObject);
  com_clear(&m_frame);
  com_clear(&m_fog);
  com_clear(&m_background);
  com_clear(&m_light);
}

void ap_GameRenderer::render(mid_Graphics* graphics, const m3g_Transform* transform, bool flag) {
  const int32_t width = ap_RES::getUsedWidth();
  const int32_t height = ap_RES::getUsedHeight();
  if (graphics != nullptr && m_level != nullptr && m_level->isBackgroundFill()) {
    graphics->setColor(m_level->getFillColour());
    graphics->fillRect(0, 0, width, height, mid_Graphics::BlendAlpha);
    // White is put back so that the fill colour does not carry over into later drawing.
    graphics->setColor(static_cast<int32_t>(0xFFFFFFFF));
  }
  m3g_Graphics3D* g3d = m3g_Graphics3D::getInstance(true);
  if (g3d == nullptr || m_game == nullptr) return;
  ap_RES::setViewport3D(graphics);
  g3d->clear(m_background);
  m3g_Transform c;
  if (transform != nullptr) c = *transform;
  // The given transform acts after the camera's own and so moves the whole view; null leaves
  // m_cameraTransform as it is.
  c.postMultiply(m_cameraTransform);
  if (ap_DebugHooks* tools = getDebugTools()) tools->applyFreeCamera(&c);
  g3d->resetLights();
  const m3g_Transform identity;
  if (m_light != nullptr) g3d->addLight(m_light, &identity);
  com_Ref<m3g_Camera> cam;
  m_game->getCamera(cam.slot());
  // The scene and arrow passes get world space to the player's, the overlay world space to the
  // camera's.
  m3g_Transform playerInverse = m_playerTransform;
  playerInverse.invert();
  m3g_Transform cameraInverse = c;
  cameraInverse.invert();
  // The camera's parent to the level's root: the eye sits at the parent's
  // origin carried through the camera transform.
  m3g_Transform parentToLevel;
  com_Ref<m3g_Node> root;
  m_game->getLevelRoot(root.slot());
  if (cam && cam->parent != nullptr && root) cam->parent->getTransformTo(root.get(), &parentToLevel);
  if (cam && cam->scope != -1) cam->scope = -1;
  const int32_t eye = graphics != nullptr ? graphics->getStereoEye() : 0;
  const float slope = ap_RES::getViewSlope();

  // The eye offset goes into a copy: the scene pass looks from e with slopes for that eye, the two
  // later passes from the unshifted c with equal slopes.
  m3g_Transform e = c;
  ap_RES::applyEyeOffset(graphics, &e);
  if (cam) g3d->setCamera(cam.get(), &e);
  computeViewSlopes(parentToLevel, e, slope, eye, true);
  m_game->render3D(g3d, &playerInverse, flag);
  // The frame lies over the level: its world clears only the depth.
  if (m_frame != nullptr) g3d->render(m_frame);

  // Rendering a world puts its own camera in place, so the game's camera has to be set again
  // before the arrows.
  if (cam) g3d->setCamera(cam.get(), &c);
  computeViewSlopes(parentToLevel, c, slope, eye, false);
  m_game->renderArrows(g3d, &playerInverse, flag, transform != nullptr ? transform : &identity);

  if (cam) g3d->setCamera(cam.get(), &c);
  computeViewSlopes(parentToLevel, c, slope, eye, false);
  m_game->renderOverlay3D(g3d, &cameraInverse, flag, transform != nullptr ? transform : &identity);

  ap_RES::setViewportFull();
  if (graphics != nullptr && m_flashTime > 0) {
    graphics->setAlpha(getFlashAlpha());
    graphics->setColor(m_flashColour);
    graphics->fillRect(0, 0, width, height, mid_Graphics::BlendAlpha);
    graphics->setColor(static_cast<int32_t>(0xFFFFFFFF));
    graphics->setAlpha(255);
  }
  m_game->render2D(graphics);
}

// Restarts the glide from the player towards the arrow. A followed object is not dropped here, and
// while one is set update does not chase.
void ap_GameRenderer::setFollowedArrow(ap_GameArrow* arrow) {
  com_store(&m_followedArrow, arrow);
  m_followTime = 0;
}

// Drops the arrow whatever is passed, so null ends both kinds of following.
void ap_GameRenderer::setFollowedObject(ap_GameObject* object) {
  com_store(&m_followedObject, object);
  com_clear(&m_followedArrow);
  m_followTime = 0;
}

void ap_GameRenderer::flash(int32_t colour) {
  m_flashTime = FlashTime;
  m_flashColour = colour;
}

// The swing fades with the square of x while the sine turns it back and forth: x = 1 gives 0.25 *
// sin(20.5), about 0.249, and x = 0.5 gives 0.0625 * sin(10.5), about -0.055.
float ap_GameRenderer::shakeOffset(float x) {
  if (!(x > 0.01f)) return 0.0f;
  const float amplitude = x * 0.25f * x;
  return static_cast<float>(amplitude * std::sin(static_cast<double>(x * 20.0f + 0.5f)));
}

void ap_GameRenderer::update(int32_t dt) {
  m_playerTransform.setIdentity();
  if (m_game != nullptr) m_game->getPlayerWorldTransform(&m_playerTransform);
  const float x = m_game != nullptr ? m_game->getPlayerHurtFlash() : 0.0f;
  if (x > 0.01f) m_playerTransform.preTranslate(0.0f, 0.0f, shakeOffset(x));
  m3g_Transform cinematic;
  // A cinematic comes first. Without one, a followed object leaves the camera transform unwritten,
  // so the view holds where it was; otherwise the arrow is chased, and with no arrow either the
  // camera is the player's, shake included.
  if (m_game != nullptr && m_game->getCinematicTransform(&cinematic)) {
    m_cameraTransform = cinematic;
  } else if (m_followedObject == nullptr) {
    if (m_followedArrow != nullptr)
      chase(&m_cameraTransform);
    else
      m_cameraTransform = m_playerTransform;
  }
  // Counted after the chase, so a new chase starts at time 0, exactly at the player, and the view
  // does not jump.
  if (m_followedArrow != nullptr) m_followTime += dt;
  if (m_flashTime > 0) m_flashTime = std::max(m_flashTime - dt, 0);
}

// Places the camera on the line from the player (b) to a point by the arrow (c), limits its
// distance from the player, and eases it in at the start. Needs a followed arrow and this update's
// m_playerTransform.
void ap_GameRenderer::chase(m3g_Transform* out) {
  m3g_Transform t;
  if (m_game != nullptr) m_game->getArrowStartTransform(&t);
  t.preMultiply(m_followedArrow->getTransform());
  float* m = t.getForWrite(0);
  // Elements 3, 7 and 11 hold the translation, so this shift runs along the world's axes however
  // the arrow is turned.
  m[7] += -2.0f;
  m[11] += -1.5f;
  const float c[3] = {m[3], m[7], m[11]};
  const float b[3] = {*m_playerTransform.get(3), *m_playerTransform.get(7), *m_playerTransform.get(11)};
  const m3g_Transform& hit = m_followedArrow->getShot().hitTransform;
  const float h[3] = {*hit.get(3), *hit.get(7), *hit.get(11)};
  float nearDistance = m_level != nullptr ? m_level->getChaseDistance() : 0.0f;
  float range = m_level != nullptr ? m_level->getChaseRange() : 0.0f;
  const float d =
      std::sqrt((h[0] - b[0]) * (h[0] - b[0]) + (h[1] - b[1]) * (h[1] - b[1]) + (h[2] - b[2]) * (h[2] - b[2])) - 7.0f;
  // For a near hit the limit near + range becomes d, 7 short of the hit, but at least 4. With near
  // 20, range 10 and a hit 25 away, d = 18 is under 30: range becomes 2 and near 16, so the camera
  // stays within 18.
  if (d < nearDistance + range) {
    range = 2.0f;
    nearDistance = std::max(d - 2.0f, 2.0f);
  }
  float v[3] = {c[0] - b[0], c[1] - b[1], c[2] - b[2]};
  const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // Beyond the near distance the camera approaches near + range, never
  // further; a range of 0 holds it at the near distance.
  if (len > nearDistance) {
    // Near 16, range 2 and len 18 give 16 + 2 * (1 - 1/e), about 17.26. At len = near the curve
    // meets the straight part in value and slope, so the camera slows without a jerk.
    const double reach =
        range > 0.0f ? nearDistance + range * (1.0 - std::exp(-(static_cast<double>(len) - nearDistance) / range))
                     : nearDistance;
    for (float& component : v) component = static_cast<float>(component / static_cast<double>(len) * reach);
  }
  float p[3] = {b[0] + v[0], b[1] + v[1], b[2] + v[2]};
  if (m_followTime < GlideTime) {
    float s = static_cast<float>(m_followTime) / static_cast<float>(GlideTime);
    // Smooth start and stop: a quarter of the time gives 0.156 of the way, half gives 0.5, and the
    // speed is 0 at both ends.
    s = 3.0f * s * s - 2.0f * s * s * s;
    for (int i = 0; i < 3; ++i) p[i] = b[i] + s * (p[i] - b[i]);
  }
  out->setIdentity();
  out->postTranslate(p[0], p[1], p[2]);
  // The camera keeps the player's rotation; the chase changes its position alone.
  ap_UtilsM3G::copyRotation(&m_playerTransform, out);
}

// Sets what isOutsideView reads: the eye's place, and how far the view opens to each side per unit
// of depth. Call it again whenever the camera or the eye changes.
void ap_GameRenderer::computeViewSlopes(const m3g_Transform& parentToLevel, const m3g_Transform& camera, float slope,
                                        int32_t eye, bool stereoAllowed) {
  m_viewPoint[0] = m_viewPoint[1] = m_viewPoint[2] = 0.0f;
  m_viewPoint[3] = 1.0f;
  parentToLevel.transform(m_viewPoint);
  camera.transform(m_viewPoint);
  if (eye == 0 || !stereoAllowed || !ap_RES::getStereoSkew()) {
    m_rightSlope = m_leftSlope = slope;
    return;
  }
  const double e = std::atan2(ap_RES::getStereoDepth() * 0.5, static_cast<double>(ap_RES::getStereoConvergence()));
  const double a = std::atan(static_cast<double>(slope));
  // Keeps the tangent finite and not negative near the ends: 1.56 is just short of a right angle,
  // and 92.62 is its tangent.
  auto bounded = [](double angle) {
    if (angle < 0.0) return 0.0f;
    if (angle > 1.56) return 92.62f;
    return static_cast<float>(std::tan(angle));
  };
  const float lo = bounded(a - e), hi = bounded(a + e);
  // Eye 1 sees further to the right, the other eye further to the left. With slope 1 and e = 0.05
  // the two slopes are about 1.105 and 0.905.
  m_rightSlope = eye == 1 ? hi : lo;
  m_leftSlope = eye == 1 ? lo : hi;
}

ap_DebugHooks* ap_GameRenderer::getDebugTools() const {
  // The renderer's own tools win over the canvas's; null when there are neither.
  if (m_debugTools != nullptr) return m_debugTools;
  ap_APGameCanvas* canvas = ap_APGameCanvas::getInstance();
  return canvas != nullptr ? canvas->debugTools : nullptr;
}

// The free camera looks from anywhere: the slopes of the game's camera say
// nothing about what it sees.
bool ap_GameRenderer::isOutsideView(const float* box) {
  if (ap_DebugHooks* tools = getDebugTools(); tools != nullptr && tools->isFreeCamera()) return false;
  // Measured to the box's far edge, where the view is widest, so a box that is partly in view
  // there is kept. A far edge behind the eye or level with it is outside, which also keeps the
  // divisions below from a zero.
  const float dist = box[1] + box[3] - m_viewPoint[1];
  if (dist < 0.01f) return true;
  // The left edge is tested against the right slope, the right edge against the left one. With the
  // eye at 0, 0 and slope 0.9, the box {10, 5, 4, 5} has dist 10 and 10 / 10 = 1, so it is
  // outside.
  if ((box[0] - m_viewPoint[0]) / dist > m_rightSlope) return true;
  return (box[0] + box[2] - m_viewPoint[0]) / dist < -m_leftSlope;
}

void ap_GameRenderer::saveState(mid_DataOutputStream* out) {
  // Objects are written as ids, with -1 for none; loadState must read the fields in this same
  // order.
  out->writeInt(m_followedArrow != nullptr ? m_followedArrow->getId() : -1);
  out->writeLong(m_followTime);
  out->writeInt(m_followedObject != nullptr ? m_followedObject->getId() : -1);
  ap_UtilsRMS::writeTransform(out, &m_cameraTransform);
  ap_UtilsRMS::writeTransform(out, &m_playerTransform);
  out->writeInt(m_flashTime);
  out->writeInt(m_flashColour);
}

void ap_GameRenderer::loadState(mid_DataInputStream* in) {
  // The ids are just kept here; the followed pointers stay as they were until restorePointers
  // runs.
  m_savedArrowId = ap_UtilsRMS::readInt(in, -1, 0x7FFFFFFF);
  m_followTime = in->readLong();
  m_savedObjectId = ap_UtilsRMS::readInt(in, -1, 0x7FFFFFFF);
  ap_UtilsRMS::readTransform(in, &m_cameraTransform, 10000.0f);
  ap_UtilsRMS::readTransform(in, &m_playerTransform, 10000.0f);
  m_flashTime = ap_UtilsRMS::readInt(in, 0, FlashTime);
  m_flashColour = in->readInt();
}

// Needs the restore table to hold the loaded objects already. An id that is missing from it, or
// belongs to an object of the wrong class, gives false; an id of -1 leaves that pointer null.
bool ap_GameRenderer::restorePointers() {
  ap_HashContainer* table = ap_GameObject::getRestoreTable();
  com_clear(&m_followedArrow);
  if (m_savedArrowId != -1) {
    com_Ref<mid_Object> found;
    if (table != nullptr) table->get(m_savedArrowId, found.slot());
    if (!found) return false;
    com_Ref<ap_GameArrow> arrow;
    com_guardedCast(arrow.slot(), found.get());
    if (!arrow) return false;
    com_store(&m_followedArrow, arrow.get());
  }
  com_clear(&m_followedObject);
  if (m_savedObjectId != -1) {
    com_Ref<mid_Object> found;
    if (table != nullptr) table->get(m_savedObjectId, found.slot());
    if (!found) return false;
    com_Ref<ap_GameObject> object;
    com_guardedCast(object.slot(), found.get());
    if (!object) return false;
    com_store(&m_followedObject, object.get());
  }
  return true;
}

// --- The fog walk -------------------------------------------------------------

com_ClassInfo* WalkSetFog::getClassInfo() {
  return com_ClassInfo::define<WalkSetFog, mid_Object, ap_GameObjectsWalker>("WalkSetFog");
}
com_ClassInfo* WalkSetFog::getClass() const { return getClassInfo(); }

WalkSetFog::WalkSetFog(m3g_Fog* fog) : m_fog(fog), m_noFogKey(ap_UtilsAlg::hash(u"nofog")) {}

// Puts the fog on meshes and takes it off marked groups, deciding by the return value whether the
// walk goes deeper.
int32_t WalkSetFog::visitNode(m3g_Node* node) {
  if (node == nullptr) return Continue;
  if (node->userId == m_noFogKey && ap_UtilsM3G::isGroup(node)) {
    for (int32_t scope : {1, 2}) {
      com_Ref<m3g_Appearance> found;
      ap_UtilsM3G::findAppearance(found.slot(), node, scope);
      if (!found) continue;
      com_Ref<m3g_Object3D> copy;
      // The fog is removed from a copy, because other nodes may share the found appearance and
      // must keep theirs.
      found->duplicate(copy.slot());
      if (!copy || !com_isInstance<m3g_Appearance>(copy.get())) continue;
      auto* clear = static_cast<m3g_Appearance*>(copy.get());
      com_clear(&clear->fog);
      clear->layerWord &= ~m3g_Appearance::FogBit;
      ap_UtilsM3G::setAppearance(node, clear, scope);
    }
    // Going on into the group would let the mesh branch below put the fog back.
    return SkipChildren;
  }
  if (m_fog != nullptr && ap_UtilsM3G::isMesh(node)) {
    auto* mesh = static_cast<m3g_Mesh*>(node);
    // The fog goes on the first submesh's appearance. One shared by several meshes is set again to
    // the same fog, which changes nothing.
    m3g_Appearance* appearance = mesh->getSubmeshCount() > 0 ? mesh->getAppearance(0) : nullptr;
    if (appearance != nullptr) {
      com_store(&appearance->fog, m_fog);
      appearance->layerWord |= m3g_Appearance::FogBit;
    }
  }
  return Continue;
}

int32_t WalkSetFog::visitObject(ap_GameObject* object) {
  if (object == nullptr) return Continue;
  const ap_ObjectTypeData type = object->getTypeData();
  // An object without type data is walked like a fogged one.
  return type && !type.isFogged() ? SkipChildren : Continue;
}
