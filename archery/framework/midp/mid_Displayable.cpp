/*
 * Forwards the operations shared by showable objects to the canvas peer given at construction.
 * Each method tests the peer first, so an object built without one can still be called: setters do
 * nothing, numeric queries give 0 and object queries empty the caller's slot. The peer pointer
 * never changes afterwards, so a platform set later does not bring such an object to life.
 */
#include "midp/mid_Displayable.h"

#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "midp/mid_Peers.h"
#include "midp/mid_String.h"

mid_Displayable::mid_Displayable(mid_CanvasPeer* peer) : m_peer(peer) {}

com_ClassInfo* mid_Displayable::getClassInfo() {
  return com_ClassInfo::define<mid_Displayable, mid_Object>("mid_Displayable");
}

com_ClassInfo* mid_Displayable::getClass() const { return getClassInfo(); }

void mid_Displayable::addCommand(mid_Object* command) {
  if (m_peer != nullptr) m_peer->addCommand(command);
}

int32_t mid_Displayable::getHeight() { return m_peer != nullptr ? m_peer->getHeight() : 0; }

// Without a peer the slot is cleared rather than left alone, so a caller reusing it does not take
// an older object for the answer. getTitle follows the same rule.
void mid_Displayable::getTicker(mid_Object** out) {
  if (m_peer != nullptr)
    m_peer->getTicker(out);
  else
    com_clear(out);
}

void mid_Displayable::getTitle(mid_String** out) {
  if (m_peer != nullptr)
    m_peer->getTitle(out);
  else
    com_clear(out);
}

int32_t mid_Displayable::getWidth() { return m_peer != nullptr ? m_peer->getWidth() : 0; }

// An int32_t rather than a bool, passed on exactly as the peer gives it; without a peer, 0 means
// not shown.
int32_t mid_Displayable::isShown() { return m_peer != nullptr ? m_peer->isShown() : 0; }

void mid_Displayable::removeCommand(mid_Object* command) {
  if (m_peer != nullptr) m_peer->removeCommand(command);
}

void mid_Displayable::setCommandListener(mid_Object* listener) {
  if (m_peer != nullptr) m_peer->setCommandListener(listener);
}

void mid_Displayable::setTicker(mid_Object* ticker) {
  if (m_peer != nullptr) m_peer->setTicker(ticker);
}

void mid_Displayable::setTitle(const mid_String* title) {
  if (m_peer != nullptr) m_peer->setTitle(title);
}
