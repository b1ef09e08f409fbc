/*
 * Places one game object at a gun node of another and steps its attach clip along the way. attach
 * stores the parent, the gun and the animation the parent plays at that moment; follow then
 * recomputes the owner's transform and the clip position m_counter, and answers false once the
 * owner is to be let go. In a saved game the link is plain numbers: loadState only holds them, and
 * restorePointers turns them back into counted pointers after the parent can be looked up.
 */
#include "ap_GameObjectToParent.h"

#include "ap_GameObject.h"
#include "ap_GameObjectAims.h"
#include "ap_RMS.h"
#include "ap_UtilsAlg.h"
#include "ap_UtilsGame.h"
#include "common/ap_HashContainer.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_Ref.h"
#include "m3g/m3g_Node.h"
#include "m3g/m3g_Transform.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "midp/mid_StringBuffer.h"

namespace {

// Position of the animation in its list of the type, or -1.
int32_t indexInList(const ap_ObjectTypeData& type, const ap_AnimData& anim) {
  // An empty animation has no list to search, so it leaves before getType is asked.
  if (!anim) return -1;
  const int32_t list = anim.getType();
  for (int32_t i = 0; i < type.getNumAnims(list); ++i)
    if (type.getAnim(list, i) == anim) return i;
  return -1;
}

// Whether following parents up from `from` reaches `target` (`from`
// included). A saved game can name any object as a parent; a chain that
// closes on itself would hold its objects for ever and make the visibility
// of its members ask itself.
bool leadsTo(ap_GameObject* from, const ap_GameObject* target) {
  // A null start gives false at once, so attach can pass a null parent through here.
  com_Ref<ap_GameObject> at(from);
  while (at) {
    if (at.get() == target) return true;
    com_Ref<ap_GameObject> up;
    at->getParent(up.slot());
    at = up;
  }
  return false;
}

}  // namespace

com_ClassInfo* ap_GameObjectToParent::getClassInfo() {
  return com_ClassInfo::define<ap_GameObjectToParent, mid_Object>("ap_GameObjectToParent");
}
com_ClassInfo* ap_GameObjectToParent::getClass() const { return getClassInfo(); }

ap_GameObjectToParent::ap_GameObjectToParent(ap_GameObject* owner) : m_owner(owner) {}

ap_GameObjectToParent::~ap_GameObjectToParent() {
  com_clear(&m_parent);
  com_clear(&m_gunNode);
}

bool ap_GameObjectToParent::attach(ap_GameObject* parent, const char16_t* gunName) {
  com_store(&m_parent, leadsTo(parent, m_owner) ? nullptr : parent);
  com_clear(&m_gunNode);
  if (parent != nullptr) parent->getGun(&m_gunNode, ap_UtilsAlg::hash(gunName));
  m_counter = 0;
  // Must be set before follow, which compares it with the parent's current animation: a stale
  // value could count as a change and, with the counter at 0, end the link at once.
  m_attachAnim = parent != nullptr ? parent->getCurrentAnim() : ap_AnimData();
  return follow(0);
}

void ap_GameObjectToParent::getParent(ap_GameObject** out) const { com_store(out, m_parent); }
void ap_GameObjectToParent::getParentNode(m3g_Node** out) const { com_store(out, m_gunNode); }

void ap_GameObjectToParent::detach() {
  com_clear(&m_parent);
  com_clear(&m_gunNode);
  m_savedParentId = -1;
  m_savedAnimList = -1;
  m_savedAnimIndex = -1;
  m_attachAnim = ap_AnimData();
  m_counter = 0;
}

bool ap_GameObjectToParent::follow(int32_t dt) {
  if (m_parent == nullptr || !m_parent->isActive()) return false;
  // Without its gun node the owner has nothing to follow: it goes rather
  // than hang where it was made.
  if (m_gunNode == nullptr || m_parent->getAnimEntryCount() == 0) return false;
  const ap_GameObject::AnimEntry& entry = m_parent->getAnimEntry(0);
  // Worked out anew on each call, so a parent that returns to the stored animation makes the clip
  // run forwards again.
  const bool changed = !(m_attachAnim == m_parent->getCurrentAnim()) && m_parent->getTypeData().isDropOnParentChange();
  m3g_Transform t = entry.aims != nullptr ? entry.aims->getTransform() : m3g_Transform();
  m3g_Transform gunToEntry;
  if (entry.node != nullptr) m_gunNode->getTransformTo(entry.node, &gunToEntry);
  // The gun's transform relative to the entry's node is applied first, then the aims' transform.
  t.postMultiply(gunToEntry);
  const ap_ObjectTypeData type = m_owner->getTypeData();
  if (type.isAttachUpright()) {
    // Keeps only the yaw of the gun's rotation. Elements 3, 7 and 11 are the translation, copied
    // over so that the owner still sits at the gun.
    m3g_Transform yaw;
    ap_UtilsGame::getYawRotation(&t, &yaw);
    *yaw.getForWrite(3) = *t.get(3);
    *yaw.getForWrite(7) = *t.get(7);
    *yaw.getForWrite(11) = *t.get(11);
    t = yaw;
  }
  m_owner->setTransform(t);
  // A frame rate of 0 or less counts as 1, which keeps the divisions below valid.
  const int32_t fps = type.getFrameRate() > 0 ? type.getFrameRate() : 1;
  const int32_t start = static_cast<int32_t>(int64_t{type.getAttachStart()} * 1000 / fps);
  com_Ref<m3g_Node> node;
  m_owner->getAnimNode(node.slot(), 0);
  uint8_t handled = 0;
  if (type.getAttachLength() != 0) {
    const int32_t length = static_cast<int32_t>(int64_t{type.getAttachLength()} * 1000 / fps);
    // Summed in 64 bits because a loaded counter can be as large as an int holds; the clamp then
    // brings it into the clip. With 15 frames at 30 per second the length is 500 ms; after a
    // change, a counter of 100 and a dt of 40 give 60, 20, then 0, where the answer turns false.
    const int64_t counter = int64_t{m_counter} + (changed ? -int64_t{dt} : int64_t{dt});
    m_counter = static_cast<int32_t>(counter < 0 ? 0 : counter > length ? length : counter);
    if (node) node->animate(start + m_counter, &handled);
    return !changed || m_counter > 0;
  }
  // Without a length the clip holds its start pose and there is nothing to play back, so a change
  // lets the owner go at once.
  if (node) node->animate(start, &handled);
  return !changed;
}

void ap_GameObjectToParent::saveState(mid_DataOutputStream* out) {
  out->writeInt(m_parent != nullptr ? m_parent->getId() : -1);
  out->writeInt(m_gunNode != nullptr ? m_gunNode->userId : 0);
  out->writeInt(m_counter);
  // The animation is saved as its list and its position there; both are -1 if it isn't found in
  // the parent's type.
  const int32_t index = m_parent != nullptr ? indexInList(m_parent->getTypeData(), m_attachAnim) : -1;
  out->writeInt(index >= 0 ? m_attachAnim.getType() : -1);
  out->writeInt(index);
}

void ap_GameObjectToParent::loadState(mid_DataInputStream* in) {
  // The reads follow the order of the writes in saveState.
  m_savedParentId = ap_UtilsRMS::readInt(in, -1, 0x7FFFFFFF);
  m_savedGunKey = in->readInt();
  m_counter = ap_UtilsRMS::readInt(in, 0, 0x7FFFFFFF);
  m_savedAnimList = ap_UtilsRMS::readInt(in, -1, 6);
  m_savedAnimIndex = ap_UtilsRMS::readInt(in, -1, 1000);
}

bool ap_GameObjectToParent::restorePointers() {
  // An object saved without a parent is a valid result, not a failed restore.
  if (m_savedParentId == -1) {
    com_clear(&m_parent);
    com_clear(&m_gunNode);
    return true;
  }
  ap_HashContainer* table = ap_GameObject::getRestoreTable();
  com_Ref<mid_Object> found;
  if (table != nullptr) table->get(m_savedParentId, found.slot());
  com_Ref<ap_GameObject> parent;
  if (found && com_isInstance<ap_GameObject>(found.get())) com_guardedCast(parent.slot(), found.get());
  com_clear(&m_gunNode);
  if (!parent || leadsTo(parent.get(), m_owner)) {
    com_clear(&m_parent);
    return false;
  }
  com_store(&m_parent, parent.get());
  parent->getGun(&m_gunNode, m_savedGunKey);
  if (m_gunNode == nullptr) return false;
  m_attachAnim = ap_AnimData();
  if (m_savedAnimList == -1 || m_savedAnimIndex == -1) return true;
  const ap_ObjectTypeData type = parent->getTypeData();
  // The index was read against a fixed limit only; the real list length is known once the parent's
  // type is.
  if (m_savedAnimIndex >= type.getNumAnims(m_savedAnimList)) return false;
  m_attachAnim = type.getAnim(m_savedAnimList, m_savedAnimIndex);
  return true;
}

void ap_GameObjectToParent::describe(mid_StringBuffer* text) {
  if (m_parent == nullptr) return;
  text->append("Parent: ");
  text->append(m_parent->getLevelObject().getName());
}
