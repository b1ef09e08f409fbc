/*
 * Shows short-lived score numbers and bonus badges in the 3D view, taking them from a fixed pool
 * filled at construction. The show methods take a popup, place it, set its content and call
 * prepare, which derives the sort depth and the text or appearance from those fields. Each update
 * ages the popups, lets animate set the alpha and animation transform that render reads, and
 * returns expired ones to the pool. A non-null scene makes a popup a badge, a null one a number.
 * Badges of one kind share a scene, so render lends it each popup's own material while drawing.
 */
#include "ap_GameTooltips.h"

#include <algorithm>
#include <cmath>

#include "ap_APGameCanvas.h"
#include "ap_IGame.h"
#include "ap_Midlet.h"
#include "ap_RMS.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_Ref.h"
#include "jgp_FontGlyph.h"
#include "jgp_RasterFont.h"
#include "m3g/m3g_Appearance.h"
#include "m3g/m3g_CompositingMode.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_Group.h"
#include "m3g/m3g_Material.h"
#include "m3g/m3g_Mesh.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "midp/mid_Random.h"
#include "midp/mid_String.h"
#include "midp/mid_StringBuffer.h"

namespace {

// The badge models by kind; kind 1 (numbers) has none.
const char* const sceneFiles[ap_GameTooltips::KindCount] = {"/tbh.m3g",  nullptr,    "/tbia.m3g", "/tbga.m3g",
                                                            "/tb3a.m3g", "/tbm.m3g", "/tbfr.m3g", "/tbex.m3g"};

// The first appearance of the first mesh of a subtree, depth first.
m3g_Appearance* firstAppearance(m3g_Node* node) {
  if (node == nullptr) return nullptr;
  if (com_isInstance<m3g_Mesh>(node)) {
    auto* mesh = static_cast<m3g_Mesh*>(node);
    for (int32_t i = 0; i < mesh->getSubmeshCount(); ++i)
      if (m3g_Appearance* a = mesh->getAppearance(i)) return a;
    // A mesh without appearances ends the search of its branch; the caller's loop goes on with the
    // next sibling.
    return nullptr;
  }
  if (com_isInstance<m3g_Group>(node)) {
    for (m3g_Node* child = static_cast<m3g_Group*>(node)->firstChild; child != nullptr; child = child->nextSibling)
      if (m3g_Appearance* a = firstAppearance(child)) return a;
  }
  return nullptr;
}

// The rotation part set to the identity, the translation kept.
void clearRotation(m3g_Transform& t) {
  // Rows of four keep the translation at indices 3, 7 and 11, which the loops skip. Scale sits in
  // the same 3x3 part as rotation, so it is dropped too.
  for (int32_t row = 0; row < 3; ++row)
    for (int32_t column = 0; column < 3; ++column) t.m[row * 4 + column] = row == column ? 1.0f : 0.0f;
}

}  // namespace

// --- one popup ---------------------------------------------------------------

com_ClassInfo* ap_GameTooltip::getClassInfo() {
  return com_ClassInfo::define<ap_GameTooltip, jgp_PoolEntity>("ap_GameTooltip");
}
com_ClassInfo* ap_GameTooltip::getClass() const { return getClassInfo(); }

ap_GameTooltip::ap_GameTooltip(ap_IGame* owner) : game(owner) {
  com_Ref<jgp_RasterFont> font;
  if (game != nullptr) game->getAuxObject(font.slot());
  com_store(&glyph, new jgp_FontGlyph(font.get(), false, -1));
  com_store(&material, new m3g_Material());
  com_store(&text, new mid_StringBuffer(16));
}

ap_GameTooltip::~ap_GameTooltip() {
  com_clear(&glyph);
  com_clear(&scene);
  com_clear(&appearance);
  com_clear(&material);
  com_clear(&text);
}

void ap_GameTooltip::onTake() {
  value = 0;
  depth = 0.0f;
  time = 0;
  ap_Midlet* midlet = ap_Midlet::getInstance();
  mid_Random* random = midlet != nullptr ? midlet->getRandom() : nullptr;
  // The low bit picks which side the wobble starts on; without a random source it is false.
  direction = random != nullptr && (random->nextInt() & 1) != 0;
  transform.setIdentity();
}

void ap_GameTooltip::onRelease() {
  // A pooled popup must come back without a scene, or its next use as a number would be drawn as a
  // badge.
  com_clear(&scene);
  com_clear(&appearance);
}

void ap_GameTooltip::place(const m3g_Transform& where, bool turn) {
  transform = where;
  clearRotation(transform);
  // The turn takes local -y to the parent's z, so a number moving along -y in animate rises along
  // z just as a badge does.
  if (turn) transform.postRotate(-90.0f, 1.0f, 0.0f, 0.0f);
}

void ap_GameTooltip::prepare() {
  float origin[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  transform.transform(origin);
  // Negating y lets an ascending sort put larger y first: y = 10 gives -10, ahead of -2 for y = 2.
  depth = -origin[1];
  if (scene != nullptr) {
    com_store(&appearance, firstAppearance(scene));
    return;
  }
  if (text == nullptr || glyph == nullptr) return;
  text->setLength(0);
  text->append(value);
  // The multiplier follows the value as a letter: 50 with multiplier 2 appends code 96 + 2 = 98,
  // giving "50b". With 0 or 1 nothing is added.
  if (multiplier > 1) text->append(static_cast<char16_t>(96 + multiplier));
  glyph->setTextChars(text, jgp_FontGlyph::CentreLines | jgp_FontGlyph::CentreVertically);
  glyph->setColor(-1);
}

void ap_GameTooltip::animate() {
  const double a = time / 1000.0;
  // At 500 ms this gives 127. Callers keep time within Lifetime, so alpha stays in 0..255 and fits
  // the top byte of the colour.
  alpha = static_cast<int32_t>((1.0 - a) * 255.0);
  double wobble = std::sin(a * 6.28) * 0.07;
  if (direction) wobble = -wobble;
  animTransform.setIdentity();
  const auto fade = static_cast<int32_t>(static_cast<uint32_t>(alpha) << 24 | 0xFFFFFFu);
  if (scene != nullptr) {
    animTransform.postTranslate(static_cast<float>(wobble), 0.0f, static_cast<float>(a * 0.7));
    // Grows from 0.8 to 1.2 over the lifetime.
    const auto s = static_cast<float>((a * 0.5 + 1.0) * 0.8);
    animTransform.postScale(s, s, s);
    if (material != nullptr) material->setColor(m3g_Material::DIFFUSE | m3g_Material::AMBIENT, fade);
    return;
  }
  animTransform.postTranslate(static_cast<float>(wobble), static_cast<float>(-(a * 0.7)), 0.0f);
  const auto s = static_cast<float>((a * 0.5 + 1.0) * 0.007);
  animTransform.postScale(s, s, s);
  if (glyph == nullptr) return;
  if (game != nullptr && game->getCurLevel()) {
    // Here the number stays opaque and darkens instead: the grey holds at 255 until alpha drops
    // below 64, then falls to black, so alpha 32 gives 128.
    const int32_t d = std::min(alpha * 4, 255);
    glyph->setColor(static_cast<int32_t>(0xFF000000u | static_cast<uint32_t>(d) << 16 | static_cast<uint32_t>(d) << 8 |
                                         static_cast<uint32_t>(d)));
  } else {
    glyph->setColor(fade);
  }
}

// --- the manager -------------------------------------------------------------

com_ClassInfo* ap_GameTooltips::getClassInfo() {
  return com_ClassInfo::define<ap_GameTooltips, mid_Object>("ap_GameTooltips");
}
com_ClassInfo* ap_GameTooltips::getClass() const { return getClassInfo(); }

ap_GameTooltips::ap_GameTooltips(ap_IGame* game) {
  com_store(&m_pool, new jgp_Pool(PoolSize, jgp_Pool::RecycleOldest));
  for (int32_t i = 0; i < PoolSize && m_pool != nullptr; ++i)
    m_pool->add(com_Ref<ap_GameTooltip>(new ap_GameTooltip(game)).get());
  com_store(&m_compositing, new m3g_CompositingMode());
  if (m_compositing != nullptr) {
    m_compositing->setBlending(m3g_CompositingMode::ALPHA);
    m_compositing->flags |= m3g_CompositingMode::DepthTestOff | m3g_CompositingMode::AlphaWriteOff;
  }
  // Without a game the scenes stay null and showKind shows nothing, while numbers can still be
  // taken from the pool.
  if (game == nullptr) return;
  com_Ref<mid_String> texture(new mid_String("/bn2.ctx"));
  for (int32_t kind = 0; kind < KindCount; ++kind) {
    if (sceneFiles[kind] == nullptr) continue;
    com_Ref<mid_String> file(new mid_String(sceneFiles[kind]));
    game->loadM3G(&m_scenes[kind], file.get(), texture.get(), nullptr);
    // This is the same appearance that prepare later finds for the material swap, so blending and
    // fade act on one object.
    if (m3g_Appearance* look = firstAppearance(m_scenes[kind])) com_store(&look->compositingMode, m_compositing);
  }
}

ap_GameTooltips::~ap_GameTooltips() {
  for (ap_GameTooltip*& p : m_drawList) com_clear(&p);
  for (m3g_Node*& scene : m_scenes) com_clear(&scene);
  com_clear(&m_compositing);
  com_clear(&m_pool);
}

ap_GameTooltip* ap_GameTooltips::takePopup() {
  if (m_pool == nullptr) return nullptr;
  com_Ref<jgp_PoolEntity> taken;
  m_pool->take(taken.slot());
  // The pool holds only popups; it keeps the reference.
  return static_cast<ap_GameTooltip*>(taken.get());
}

void ap_GameTooltips::showAt(const m3g_Transform& where, int32_t value, int32_t multiplier) {
  ap_APGameCanvas* canvas = ap_APGameCanvas::getInstance();
  if (canvas != nullptr && canvas->getGameMode() == 2) return;
  ap_GameTooltip* popup = takePopup();
  if (popup == nullptr) return;
  popup->place(where, true);
  popup->value = value;
  popup->multiplier = multiplier;
  // Comes last because the text is built from value and multiplier, and the depth from the placed
  // transform.
  popup->prepare();
}

void ap_GameTooltips::showAtNode(const m3g_Transform& objectTransform, int32_t value) {
  ap_GameTooltip* popup = takePopup();
  if (popup == nullptr) return;
  popup->place(objectTransform, true);
  popup->value = value;
  popup->multiplier = 1;
  popup->prepare();
}

void ap_GameTooltips::showKind(const m3g_Transform& objectTransform, int32_t kind) {
  // The null test covers the number kind as well as a model that did not load.
  if (kind < 0 || kind >= KindCount || m_scenes[kind] == nullptr) return;
  ap_GameTooltip* popup = takePopup();
  if (popup == nullptr) return;
  popup->place(objectTransform, false);
  com_store(&popup->scene, m_scenes[kind]);
  popup->prepare();
}

void ap_GameTooltips::update(int32_t dt) {
  if (m_pool == nullptr) return;
  com_Ref<jgp_PoolEntity> entity;
  m_pool->getFirstActive(entity.slot());
  while (entity) {
    // A release cuts the object's link: fetch the next one first.
    com_Ref<jgp_PoolEntity> next;
    entity->getNext(next.slot());
    auto* popup = static_cast<ap_GameTooltip*>(entity.get());
    popup->time += dt;
    // At exactly 1000 ms a popup still animates, with alpha 0; 990 plus a 16 ms frame makes 1006
    // and it is released.
    if (popup->time <= ap_GameTooltip::Lifetime) {
      popup->animate();
    } else {
      popup->time = ap_GameTooltip::Lifetime;
      m_pool->release(popup);
    }
    entity = next;
  }
}

void ap_GameTooltips::render(m3g_Graphics3D* renderer, const m3g_Transform& camera) {
  m_drawnCount = 0;
  if (m_pool == nullptr || renderer == nullptr) return;
  int32_t count = 0;
  com_Ref<jgp_PoolEntity> entity;
  m_pool->getFirstActive(entity.slot());
  while (entity && count < PoolSize) {
    com_store(&m_drawList[count++], static_cast<ap_GameTooltip*>(entity.get()));
    com_Ref<jgp_PoolEntity> next;
    entity->getNext(next.slot());
    entity = next;
  }
  // Only pointers move, so the counts taken above stay balanced. Stability keeps popups of equal
  // depth in pool order, so they don't swap between frames.
  std::stable_sort(m_drawList, m_drawList + count,
                   [](const ap_GameTooltip* a, const ap_GameTooltip* b) { return a->depth < b->depth; });
  m3g_Transform toCamera = camera;
  toCamera.invert();
  jgp_FontGlyphCommon* common = jgp_FontGlyphCommon::getInstance();
  // The style is shared by other text, so its colour is put back after the loop.
  const int32_t savedColour = common != nullptr ? common->styles[3].colour : -1;
  for (int32_t i = 0; i < count; ++i) {
    ap_GameTooltip* popup = m_drawList[i];
    float p[4] = {popup->transform.m[3], popup->transform.m[7], popup->transform.m[11], 1.0f};
    toCamera.transform(p);
    const double distance = -p[2];
    // The camera looks along -z, so this skips popups behind it or almost at it, and keeps the
    // division below away from zero.
    if (distance < 0.01) continue;
    double s = 1.0;
    // Distant popups are enlarged so they shrink more slowly on screen: distance 14 gives sqrt(9)
    // / 3 + 1 = 2.
    if (distance > 5.0) s = std::sqrt(distance - 5.0) / 3.0 + 1.0;
    // Caps the apparent size near the camera: at distance 2, 1 / 2 exceeds 0.2, so the scale
    // becomes 0.4. The cap holds up to a distance of about 7.8.
    if (s / distance > 0.2) s = distance * 0.2;
    m3g_Transform m = popup->transform;
    m.postScale(static_cast<float>(s), static_cast<float>(s), static_cast<float>(s));
    // Applied after the distance scale, so the rise and wobble are scaled along with the popup.
    m.postMultiply(popup->animTransform);
    if (common != nullptr)
      common->styles[3].colour = static_cast<int32_t>(static_cast<uint32_t>(popup->alpha) << 24 | 0xFFFFFFu);
    m_drawn[m_drawnCount++] = popup;
    if (popup->scene != nullptr) {
      m3g_Material* kept = nullptr;
      if (popup->appearance != nullptr) {
        // Holds the original material while the popup's own is in its place; without the swap,
        // badges of one kind would all fade together.
        com_store(&kept, popup->appearance->material);
        com_store(&popup->appearance->material, popup->material);
      }
      renderer->render(popup->scene, &m);
      if (popup->appearance != nullptr) {
        com_store(&popup->appearance->material, kept);
        com_clear(&kept);
      }
    } else if (popup->glyph != nullptr) {
      m.postScale(0.38910508f, 0.38910508f, 0.38910508f);
      popup->glyph->render3D(renderer, m, 0, 0, 0, 0, -1, -1);
    }
  }
  if (common != nullptr) common->styles[3].colour = savedColour;
  for (int32_t i = 0; i < count; ++i) com_clear(&m_drawList[i]);
}

int32_t ap_GameTooltips::kindOf(const ap_GameTooltip* popup) const {
  if (popup->scene != nullptr)
    for (int32_t kind = 0; kind < KindCount; ++kind)
      if (m_scenes[kind] == popup->scene) return kind;
  return NumberKind;
}

void ap_GameTooltips::saveState(mid_DataOutputStream* out) {
  if (out == nullptr) return;
  int32_t count = 0;
  com_Ref<jgp_PoolEntity> entity;
  if (m_pool != nullptr) m_pool->getFirstActive(entity.slot());
  // The count must precede the records, so a first walk uses its own reference and leaves entity
  // at the start for the second.
  for (com_Ref<jgp_PoolEntity> e = entity; e;) {
    ++count;
    com_Ref<jgp_PoolEntity> next;
    e->getNext(next.slot());
    e = next;
  }
  out->writeInt(count);
  while (entity) {
    auto* popup = static_cast<ap_GameTooltip*>(entity.get());
    out->writeInt(kindOf(popup));
    out->writeInt(popup->value);
    out->writeInt(popup->time);
    ap_UtilsRMS::writeTransform(out, &popup->transform);
    out->writeInt(popup->multiplier);
    out->writeInt(popup->alpha);
    com_Ref<jgp_PoolEntity> next;
    entity->getNext(next.slot());
    entity = next;
  }
}

void ap_GameTooltips::loadState(mid_DataInputStream* in) {
  if (in == nullptr || m_pool == nullptr) return;
  m_pool->releaseAll();
  const int32_t count = ap_UtilsRMS::readInt(in, 0, PoolSize);
  const m3g_Transform identity;
  for (int32_t i = 0; i < count; ++i) {
    ap_GameTooltip* popup = takePopup();
    if (popup == nullptr) return;
    const int32_t kind = ap_UtilsRMS::readInt(in, 0, KindCount - 1);
    // No turn here: the saved transform read below already includes it.
    popup->place(identity, false);
    // The clamped kind is a valid index; the number kind stores null, which makes the popup a
    // number.
    com_store(&popup->scene, m_scenes[kind]);
    popup->value = ap_UtilsRMS::readNonNegativeInt(in);
    popup->time = ap_UtilsRMS::readInt(in, 0, ap_GameTooltip::Lifetime);
    ap_UtilsRMS::readTransform(in, &popup->transform, 100000.0f);
    popup->multiplier = ap_UtilsRMS::readInt(in, 0, 5);
    // Read to keep the stream in step with saveState; animate then recomputes alpha from time.
    popup->alpha = ap_UtilsRMS::readNonNegativeInt(in);
    popup->prepare();
    popup->animate();
  }
}
