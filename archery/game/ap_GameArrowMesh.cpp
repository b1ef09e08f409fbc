/*
 * Draws arrows and the particle trails behind them. The mesh class duplicates an arrow node once,
 * works out from its named child nodes where the tip and the emitter sit, and places that one copy
 * anew for each draw call. The trail class keeps two particle systems, one soft and one sparking:
 * start() picks a system and a texture by arrow kind, setTransform() moves the picked emitter, and
 * update() and render() run both. Positions given before the first start() are dropped, so the
 * emitter has to be placed after it.
 */
#include "ap_GameArrowMesh.h"

#include <cmath>

#include "ap_GameLog.h"
#include "ap_IGame.h"
#include "ap_Midlet.h"
#include "ap_UtilsM3G.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_Ref.h"
#include "m3g/m3g_Fixed.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_Node.h"
#include "m3g/m3g_Particles.h"
#include "m3g/m3g_Texture2D.h"
#include "midp/mid_Random.h"
#include "midp/mid_String.h"

namespace {

// The soft trail of gold and freeze arrows.
m3g_ParticlesParams trailSetting() {
  m3g_ParticlesParams p;
  p.size = 0.075f;
  p.sizeSpread = 0.033f;
  p.shrinkRate = 0.0f;
  p.shrinkRateSpread = 0.0f;
  p.fadeRate = 1.8f;
  p.fadeRateSpread = 0.6f;
  p.speed = 0.0f;
  p.speedSpread = 0.0f;
  p.initialAlpha = 1.0f;
  // The speed is zero, so the trail gets its width from this radius and height, not from motion.
  p.emissionRadius = 0.1f;
  p.emissionHeight = 0.7f;
  p.rotatedQuads = 0;
  p.continuousEmission = 1;
  p.emissionRate = 80;
  return p;
}

// The spark trail of explosive arrows.
m3g_ParticlesParams sparkSetting() {
  m3g_ParticlesParams p;
  p.size = 0.075f;
  p.sizeSpread = 0.033f;
  p.shrinkRate = 0.0f;
  p.shrinkRateSpread = 0.0f;
  p.fadeRate = 4.0f;
  p.fadeRateSpread = 1.5f;
  p.speed = 0.35f;
  p.speedSpread = 0.25f;
  p.initialAlpha = 1.0f;
  // Sparks leave from a single point; their speed is what scatters them.
  p.emissionRadius = 0.0f;
  p.emissionHeight = 0.0f;
  p.rotatedQuads = 1;
  p.continuousEmission = 1;
  p.emissionRate = 100;
  return p;
}

void loadTrailTexture(ap_IGame* game, m3g_Texture2D** out, const char16_t* name) {
  if (game == nullptr) return;
  com_Ref<mid_String> file;
  mid_String::create(file.slot(), name);
  game->loadTex(out, file.get());
  if (*out != nullptr) (*out)->setTranslation(0.0f, 0.0f, 0.0f);
}

}  // namespace

// --- The mesh -----------------------------------------------------------------

com_ClassInfo* ap_GameArrowMesh::getClassInfo() {
  return com_ClassInfo::define<ap_GameArrowMesh, ap_GameArrowMeshPart>("ap_GameArrowMesh");
}
com_ClassInfo* ap_GameArrowMesh::getClass() const { return getClassInfo(); }

ap_GameArrowMesh::ap_GameArrowMesh(ap_IGame* game, m3g_Node* arrow) : m_game(game) {
  if (arrow == nullptr) return;
  com_Ref<m3g_Object3D> copy;
  arrow->duplicate(copy.slot());
  // A failed copy leaves m_node null, which draw() answers with false.
  if (!copy || !com_isInstance<m3g_Node>(copy.get())) return;
  // The copy goes into the base's counted slot, which the base destructor clears.
  com_store(&m_node, static_cast<m3g_Node*>(copy.get()));
  com_Ref<m3g_Node> box;
  ap_BBox::initFromNode(box.slot(), &m_bbox, m_node, u"bbox");
  com_Ref<m3g_Node> tip;
  findNode(tip.slot(), u"arrow_tip", true);
  if (tip) m_node->getTransformTo(tip.get(), &m_rootToTip);
  m_tipToRoot = m_rootToTip;
  m_tipToRoot.invert();
  com_Ref<m3g_Node> emitter;
  findNode(emitter.slot(), u"particle_emitter", false);
  if (emitter) {
    emitter->getTransformTo(m_node, &m_emitterToRoot);
    // Reads right to left: emitter to root, then root to tip.
    m_emitterToTip = m_rootToTip;
    m_emitterToTip.postMultiply(m_emitterToRoot);
  }
}

ap_GameArrowMesh::~ap_GameArrowMesh() = default;

float ap_GameArrowMesh::distanceScale(float depth) {
  // Written as a negation so that NaN also gives 1; near and negative depths never reach the
  // square root.
  if (!(depth > 5.0f)) return 1.0f;
  return static_cast<float>(1.0 + std::sqrt(static_cast<double>(depth) - 5.0) / 3.0);
}

bool ap_GameArrowMesh::draw(m3g_Graphics3D* graphics, const m3g_Transform& view, const m3g_Transform& arrow) {
  if (m_node == nullptr) return false;
  float at[4] = {arrow.m[3], arrow.m[7], arrow.m[11], 1.0f};
  view.transform(at);
  // The view looks down negative z, so a tip at z = -14 has depth 14 and is drawn at twice its
  // size.
  const float s = distanceScale(-at[2]);
  m3g_Transform placed = arrow;
  // The scale sits between the tip's frame and the root offset, so the arrow grows around its tip.
  // Applied after the offset, it would grow around the root and move the tip off its world point.
  placed.postScale(s, s, s);
  placed.postMultiply(m_rootToTip);
  float extent[4];
  ap_BBox::getExtent2D(m_bbox, placed, extent);
  // The box is tested at its scaled size. Without a game there is no test and the arrow counts as
  // visible.
  if (m_game != nullptr && m_game->isOutsideView(extent)) return false;
  if (graphics != nullptr) graphics->render(m_node, &placed);
  return true;
}

void ap_GameArrowMesh::findNode(m3g_Node** out, const char16_t* name, bool log) {
  com_clear(out);
  com_Ref<mid_String> text;
  mid_String::create(text.slot(), name);
  ap_UtilsM3G::findNode(out, m_node, text.get());
  if (*out == nullptr && log)
    ap_gameError().write("ap_GameArrowMesh::findNode(): ").write("Node ").write(name).write(" is not found\n");
}

// --- The trail ----------------------------------------------------------------

com_ClassInfo* ap_GameArrowEffect::getClassInfo() {
  return com_ClassInfo::define<ap_GameArrowEffect, ap_GameArrowTrailPart>("ap_GameArrowEffect");
}
com_ClassInfo* ap_GameArrowEffect::getClass() const { return getClassInfo(); }

ap_GameArrowEffect::ap_GameArrowEffect(ap_IGame* game, mid_Random* random) : m_game(game) {
  loadTrailTexture(game, &m_goldTexture, u"/efag.ctx");
  loadTrailTexture(game, &m_blueTexture, u"/efab.ctx");
  loadTrailTexture(game, &m_sparkTexture, u"/crt.ctx");
  // The caller's generator comes first, then the MIDlet's, then a new one; both systems share it.
  com_Ref<mid_Random> generator(random);
  if (!generator) {
    ap_Midlet* midlet = ap_Midlet::getInstance();
    if (midlet != nullptr) generator = com_Ref<mid_Random>(midlet->getRandom());
  }
  if (!generator) generator = com_Ref<mid_Random>(new mid_Random());
  com_store(&m_trail, new m3g_Particles(ParticleCount, m_goldTexture, trailSetting(), generator.get()));
  com_store(&m_sparks, new m3g_Particles(ParticleCount, m_sparkTexture, sparkSetting(), generator.get()));
  com_store(&m_current, m_trail);
}

ap_GameArrowEffect::~ap_GameArrowEffect() {
  com_clear(&m_current);
  com_clear(&m_sparks);
  com_clear(&m_trail);
  com_clear(&m_sparkTexture);
  com_clear(&m_blueTexture);
  com_clear(&m_goldTexture);
}

void ap_GameArrowEffect::start(int32_t kind) {
  stop();
  // Cleared before the switch, so a kind without a trail returns inactive and setTransform()
  // ignores it.
  m_active = false;
  m3g_Particles* system = nullptr;
  m3g_Texture2D* texture = nullptr;
  switch (kind) {
    case 2:
      system = m_trail;
      texture = m_goldTexture;
      break;
    case 3:
      system = m_trail;
      texture = m_blueTexture;
      break;
    case 4:
      system = m_sparks;
      texture = m_sparkTexture;
      break;
    default: return;
  }
  // Kinds 2 and 3 share m_trail, so the texture must be set on each start, or a freeze arrow after
  // a gold one would keep the gold texture.
  system->setTexture(texture);
  com_store(&m_current, system);
  system->emit(m_transform.m);
  m_active = true;
}

// m_active stays set, so isActive() says that a trail was started, not that it still emits.
void ap_GameArrowEffect::stop() {
  m_trail->setEmitting(false);
  m_sparks->setEmitting(false);
}

void ap_GameArrowEffect::setTransform(const m3g_Transform& transform) {
  if (!m_active) return;
  m_transform = transform;
  // Only the translation reaches the running system; the full transform is kept for the next
  // emit().
  m_current->setPosition(m3g_toFixedSaturated(transform.m[3]), m3g_toFixedSaturated(transform.m[7]),
                         m3g_toFixedSaturated(transform.m[11]));
}

// Both systems advance, because a stopped one may still have living particles to fade.
void ap_GameArrowEffect::update(int32_t dt) {
  m_trail->update(dt);
  m_sparks->update(dt);
}

void ap_GameArrowEffect::render(m3g_Graphics3D* graphics, m3g_Transform* transform, float scale) {
  m_trail->render(graphics, transform, scale);
  m_sparks->render(graphics, transform, scale);
}

void ap_GameArrowEffect::render(m3g_Graphics3D* graphics, const m3g_Transform& where, float scale) {
  m3g_Transform at = where;
  render(graphics, &at, scale);
}
