#include "m3g/m3g_RenderQueue.h"

namespace {
// Newest world first.
m3g_RenderQueue* worldQueues = nullptr;
}  // namespace

uint32_t m3g_RenderState::stateWord = 0;
int32_t m3g_RenderState::renderMode = 0;

void m3g_RenderQueue::link(m3g_World* world) {
  owner = world;
  next = worldQueues;
  worldQueues = this;
  dirty = 1;
}

void m3g_RenderQueue::unlink() {
  for (m3g_RenderQueue** at = &worldQueues; *at != nullptr; at = &(*at)->next) {
    if (*at == this) {
      *at = next;
      break;
    }
  }
  next = nullptr;
}

void m3g_RenderQueue::rebuild() {
  ++rebuildCount;
  dirty = 0;
}

void m3g_RenderQueue::clear() { dirty = 1; }

m3g_RenderQueue* m3g_RenderQueue::first() { return worldQueues; }

void m3g_RenderQueue::invalidateAll() {
  m3g_RenderState::stateWord |= m3g_RenderState::SceneChanged;
  for (m3g_RenderQueue* q = worldQueues; q != nullptr; q = q->next) q->dirty = 1;
}
