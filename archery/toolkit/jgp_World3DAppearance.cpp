/*
 * Shows a 3D world as the content of a window: paint binds the shared renderer to the surface
 * being drawn on, renders and flushes. The world is counted, and copies of an appearance share it.
 */
#include "jgp_World3DAppearance.h"

#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_Exception.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_World.h"
#include "m3g/mid_Graphics.h"

com_ClassInfo* jgp_World3DAppearance::getClassInfo() {
  return com_ClassInfo::define<jgp_World3DAppearance, mid_Object, jgp_WindowAppearance>("jgp_World3DAppearance");
}
com_ClassInfo* jgp_World3DAppearance::getClass() const { return getClassInfo(); }

jgp_World3DAppearance::~jgp_World3DAppearance() { com_clear(&m_world); }

void jgp_World3DAppearance::setWorld(m3g_World* world) { com_store(&m_world, world); }

void jgp_World3DAppearance::paint(jgp_WindowBase* window, mid_Graphics* graphics) {
  if (m_world == nullptr || window == nullptr || graphics == nullptr) return;
  m3g_Graphics3D* renderer = m3g_Graphics3D::getInstance(true);
  if (renderer == nullptr) return;
  renderer->bindTargetAndFlush(graphics->getSurface());
  // Binding can fail; nothing may be rendered without a target, so the window's content is then
  // left unpainted.
  if (!renderer->isBound()) return;
  renderer->setViewport(0, 0, window->getWidth(), window->getHeight());
  renderer->render(m_world);
  renderer->flush();
}

void jgp_World3DAppearance::copyFrom(mid_Object* source) {
  if (!com_isInstance<jgp_World3DAppearance>(source)) {
    com_Exception::raise(com_Exception::ClassCastException);
    return;
  }
  // Goes through setWorld so that this object takes its own reference, which its destructor later
  // gives up.
  setWorld(static_cast<jgp_World3DAppearance*>(source)->m_world);
}
