/*
 * Implements the plain and the blinking effect and the factory that picks one by type. Attaching a
 * blinking effect gives the meshes a copied appearance that holds the effect's own material. After
 * that, update advances the timers and the alpha, and apply writes the alpha into the material and
 * tells whether to show. Loading reads the fields in exactly the order saving writes them, with
 * the base class's visibility last, so the two must change together.
 */
#include "ap_VisEffBase.h"

#include "ap_GameLog.h"
#include "ap_Midlet.h"
#include "ap_RMS.h"
#include "ap_UtilsM3G.h"
#include "common/com_ClassInfo.h"
#include "common/com_Ref.h"
#include "m3g/m3g_Appearance.h"
#include "m3g/m3g_Material.h"
#include "m3g/m3g_Node.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "midp/mid_Random.h"

namespace {

// The scope bit of the meshes an effect drives.
constexpr int32_t EffectScope = 2;

}  // namespace

com_ClassInfo* ap_VisEffBase::getClassInfo() {
  return com_ClassInfo::define<ap_VisEffBase, mid_Object>("ap_VisEffBase");
}
com_ClassInfo* ap_VisEffBase::getClass() const { return getClassInfo(); }

void ap_VisEffBase::create(ap_VisEffBase** out, int32_t type) {
  if (type == Blinking) {
    com_store(out, new ap_VisEffBlinking());
    return;
  }
  if (type != Plain) ap_gameError().write("ap_VisEffBase::create(): unknown visEffType ").write(type);
  com_store(out, new ap_VisEffBase());
}

// The MIDlet is asked on each call and its generator is not kept, so an effect may be built before
// the MIDlet exists. Null when neither source has one.
mid_Random* ap_VisEffBase::random() const {
  if (m_random != nullptr) return m_random;
  ap_Midlet* midlet = ap_Midlet::getInstance();
  return midlet != nullptr ? midlet->getRandom() : nullptr;
}

void ap_VisEffBase::saveState(mid_DataOutputStream* out) { out->writeBoolean(m_visible); }
void ap_VisEffBase::loadState(mid_DataInputStream* in) { m_visible = in->readBoolean(); }

com_ClassInfo* ap_VisEffBlinking::getClassInfo() {
  return com_ClassInfo::define<ap_VisEffBlinking, ap_VisEffBase>("ap_VisEffBlinking");
}
com_ClassInfo* ap_VisEffBlinking::getClass() const { return getClassInfo(); }

// The material exists from the start, so apply can write to it even if attach never ran or found
// nothing.
ap_VisEffBlinking::ap_VisEffBlinking() { com_store(&m_material, new m3g_Material()); }
ap_VisEffBlinking::~ap_VisEffBlinking() { com_clear(&m_material); }

void ap_VisEffBlinking::attach(m3g_Node* node) {
  com_Ref<m3g_Appearance> found;
  ap_UtilsM3G::findAppearance(found.slot(), node, EffectScope);
  if (!found) return;
  com_Ref<m3g_Object3D> copy;
  // The appearance may be shared with meshes outside this subtree; changing the material on a
  // duplicate leaves those as they were.
  found->duplicate(copy.slot());
  com_Ref<m3g_Appearance> appearance;
  com_guardedCast(appearance.slot(), copy.get());
  if (!appearance) return;
  com_store(&appearance->material, m_material);
  ap_UtilsM3G::setAppearance(node, appearance.get(), EffectScope);
}

void ap_VisEffBlinking::update(int32_t dt, bool active) {
  if (active) {
    m_countdown -= dt;
    if (m_countdown < 1) {
      // The countdown restarts at the full period and drops any overshoot: a dt of 250 picks one
      // new target, not two. Targets lie in 192 to 255, or stay at 192 without a generator.
      m_countdown = TargetPeriod;
      mid_Random* generator = random();
      m_target = 192 + (generator != nullptr ? generator->nextInt(64) : 0);
    }
    if (m_alpha != m_target) {
      const int32_t distance = m_target > m_alpha ? m_target - m_alpha : m_alpha - m_target;
      // Alpha moves one level per ms and never passes the target: from 255 towards 200 with dt 40
      // it goes to 215, then to 200.
      int32_t step = distance < dt ? distance : dt;
      if (dt <= 0) step = 1;
      m_alpha += m_target > m_alpha ? step : -step;
    }
    m_alpha = m_alpha < 0 ? 0 : m_alpha > 255 ? 255 : m_alpha;
    // Rearmed on every active update, so the flicker after deactivation starts with its full
    // length.
    m_fadeOut = FadeOutTime;
    m_visible = true;
    return;
  }
  if (m_fadeOut < 1) {
    m_fadeOut = 0;
    m_alpha = 0;
    m_visible = false;
    return;
  }
  // With dt 50 the first inactive update leaves 550, and 550 / 100 = 5 is odd, so alpha is 0; at
  // 450 the quotient 4 gives 255. The effect counts as visible in the dark phases too.
  m_fadeOut -= dt;
  // Truncating division: the last step below zero still counts as even.
  m_alpha = (m_fadeOut / 100) % 2 == 0 ? 255 : 0;
  m_visible = true;
}

bool ap_VisEffBlinking::apply() {
  // The same byte fills alpha, red, green and blue, so 200 (0xC8) becomes 0xC8C8C8C8. The shifts
  // are done unsigned because a top byte above 127 would overflow a signed int.
  const uint32_t a = static_cast<uint32_t>(m_alpha);
  const int32_t grey = static_cast<int32_t>(a << 24 | a << 16 | a << 8 | a);
  m_material->setColor(m3g_Material::AMBIENT | m3g_Material::DIFFUSE, grey);
  return m_visible;
}

void ap_VisEffBlinking::saveState(mid_DataOutputStream* out) {
  out->writeInt(m_countdown);
  out->writeInt(m_alpha);
  out->writeInt(m_target);
  out->writeInt(m_fadeOut);
  ap_VisEffBase::saveState(out);
}

void ap_VisEffBlinking::loadState(mid_DataInputStream* in) {
  m_countdown = ap_UtilsRMS::readInt(in, 0, TargetPeriod);
  m_alpha = ap_UtilsRMS::readInt(in, 0, 255);
  m_target = ap_UtilsRMS::readInt(in, 0, 255);
  m_fadeOut = ap_UtilsRMS::readInt(in, 0, FadeOutTime);
  ap_VisEffBase::loadState(in);
}
