/*
 * Holds the scene root together: a search, an animation step or a duplication runs through the
 * group's children first and then takes in the camera or background that hang beside them. Drawing
 * starts in render, which rebuilds the queue if it is dirty, clears with the background and draws
 * through the active camera. Moved nodes ask getGlobalTransform for the root's matrix, and the
 * renderer's current mode decides which of two matrices they get.
 */
#include "m3g/m3g_World.h"

#include <cstdio>

#include "common/com_Cast.h"
#include "common/com_Ref.h"
#include "m3g/m3g_Background.h"
#include "m3g/m3g_Camera.h"
#include "m3g/m3g_Graphics3D.h"

com_ClassInfo* m3g_World::getClassInfo() { return com_ClassInfo::define<m3g_World, m3g_Group>("m3g_World"); }

com_ClassInfo* m3g_World::getClass() const { return getClassInfo(); }

m3g_World::m3g_World() {
  identityBelowWorld = true;
  renderQueue.link(this);
}

// Only the background is shared with the source. The camera stays null until duplicateImpl finds
// its copy, and the queue starts as a new one that must be linked itself.
m3g_World::m3g_World(const m3g_World& source) : m3g_Group(source) {
  identityBelowWorld = true;
  com_store(&background, source.background);
  renderQueue.link(this);
}

m3g_World::~m3g_World() {
  // The queue leaves its list before it is emptied, and both happen before the base destructor
  // runs.
  renderQueue.unlink();
  renderQueue.clear();
  com_clear(&background);
  com_clear(&activeCamera);
}

void m3g_World::find(int32_t id, m3g_Object3D** out) {
  // A match in the group wins, then the camera, then the background.
  m3g_Group::find(id, out);
  if (*out != nullptr) return;
  if (activeCamera != nullptr && activeCamera->userId == id)
    com_store(out, static_cast<m3g_Object3D*>(activeCamera));
  else if (background != nullptr && background->userId == id)
    com_store(out, static_cast<m3g_Object3D*>(background));
}

int32_t m3g_World::animate(int32_t worldTime, uint8_t* handled) {
  int32_t validity = m3g_Group::animate(worldTime, handled);
  // A zero in handled after the group's step skips the background. Otherwise the smaller validity
  // counts: 40 from the group and 25 from the background give 25.
  if (*handled == 0 || background == nullptr) return validity;
  const int32_t v = background->animate(worldTime, handled);
  if (*handled == 0) return m3g_NEVER;
  return v < validity ? v : validity;
}

void m3g_World::dump(int32_t indent, int32_t scopeMask, bool onlyEnabled) {
  char text[64];
  std::snprintf(text, sizeof text, "O3D_WORLD 0x%X", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(this)));
  dumpSubtree(indent, scopeMask, onlyEnabled, text);
}

int32_t m3g_World::getClassBits() const { return m3g_BITS_WORLD; }

void m3g_World::duplicateImpl(m3g_Object3D** out) {
  m3g_World* copy = new m3g_World(*this);
  if (!adoptCopy(copy, out)) return;
  // The children must be copied before the camera is looked up, because findDuplicate can only
  // return a copy already made.
  duplicateChildrenInto(copy);
  // The camera of the copy is the copy of the camera, when the camera was
  // inside the world; a camera outside it is not shared.
  if (activeCamera != nullptr) {
    com_Ref<m3g_Object3D> cameraCopy;
    findDuplicate(activeCamera, cameraCopy.slot());
    com_Ref<m3g_Camera> camera;
    if (com_isInstance<m3g_Camera>(cameraCopy.get())) com_guardedCast(camera.slot(), cameraCopy.get());
    com_store(&copy->activeCamera, camera.get());
  }
}

const m3g_Transform* m3g_World::getGlobalTransform(m3g_Node* /*relativeTo*/) {
  // The flag is cleared below in either mode, so a move seen in world mode
  // must still reach the composite kept for node mode.
  if (globalInvalid) compositeKept = false;
  globalInvalid = 0;
  if (m3g_RenderState::renderMode == m3g_RenderState::DrawingNode) {
    // The stamps move only when the composite is made anew, so repeated calls during one node draw
    // return the same matrix under the same stamp.
    if (!compositeKept) {
      getCompositeTransform(&globalTransform);
      globalStamp = nextGlobalStamp();
      turnStamp = globalStamp;
      compositeKept = true;
    }
    return &globalTransform;
  }
  return &worldTransform;
}

void m3g_World::setActiveCamera(m3g_Camera* camera) { com_store(&activeCamera, camera); }

void m3g_World::setBackground(m3g_Background* object) { com_store(&background, object); }

bool m3g_World::render(m3g_Graphics3D* renderer) {
  if (renderQueue.dirty) renderQueue.rebuild(renderer, this);
  // Without a renderer only the queue is brought up to date.
  if (renderer == nullptr || activeCamera == nullptr) return true;
  renderer->clear(background);
  renderQueue.draw(renderer, activeCamera);
  return true;
}
