/*
 * Supplies the out-of-line parts of the game object's placeholder companions: their class records,
 * the factories that store a fresh instance in the caller's slot, and the one behaviour query that
 * looks at real data.
 */
#include "standin/ap_GameStandIns.h"

#include "ap_GameObject.h"
#include "ap_IGame.h"
#include "common/com_ClassInfo.h"
#include "common/com_Ref.h"

com_ClassInfo* ap_GameBehaviourBase::getClassInfo() {
  return com_ClassInfo::define<ap_GameBehaviourBase, mid_Object>("ap_GameBehaviourBase");
}
com_ClassInfo* ap_GameBehaviourBase::getClass() const { return getClassInfo(); }

void ap_GameBehaviourBase::create(ap_GameBehaviourBase** out, ap_GameObject* object) {
  com_store(out, new ap_GameBehaviourBase(object));
}

bool ap_GameBehaviourBase::isBehaviourWalked() {
  // Reads the type record on every call, so the answer follows the object's current type; without
  // an object it is false.
  return m_object != nullptr && m_object->getTypeData().getNumAnims(3) > 0;
}

com_ClassInfo* ap_GameObjectSounds::getClassInfo() {
  return com_ClassInfo::define<ap_GameObjectSounds, mid_Object>("ap_GameObjectSounds");
}
com_ClassInfo* ap_GameObjectSounds::getClass() const { return getClassInfo(); }

com_ClassInfo* ap_VisEffBase::getClassInfo() {
  return com_ClassInfo::define<ap_VisEffBase, mid_Object>("ap_VisEffBase");
}
com_ClassInfo* ap_VisEffBase::getClass() const { return getClassInfo(); }

// The type is ignored: every effect type gets the same inert effect.
void ap_VisEffBase::create(ap_VisEffBase** out, int32_t /*type*/) { com_store(out, new ap_VisEffBase()); }
