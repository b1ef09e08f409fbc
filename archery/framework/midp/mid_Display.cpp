/*
 * Forwards display operations to the platform's display peer and returns its answers unchanged.
 * Callers normally reach the object through getDisplay, which asks the current mid_Platform on
 * each call. The peer pointer is set once in the constructor, and the class holds no other state
 * of its own.
 */
#include "midp/mid_Display.h"

#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "midp/mid_Displayable.h"
#include "midp/mid_Peers.h"
#include "midp/mid_Platform.h"

// The peer must not be null: unlike mid_Displayable, the forwarding methods here use it without a
// check.
mid_Display::mid_Display(mid_DisplayPeer* peer) : m_peer(peer) {}

com_ClassInfo* mid_Display::getClassInfo() { return com_ClassInfo::define<mid_Display, mid_Object>("mid_Display"); }

com_ClassInfo* mid_Display::getClass() const { return getClassInfo(); }

// The MIDlet argument is ignored, so any value gives the same display. Callers must handle null,
// which comes back while no platform is set.
mid_Display* mid_Display::getDisplay(mid_MIDlet* /*midlet*/) {
  mid_Platform* platform = mid_Platform::get();
  return platform != nullptr ? platform->getDisplay() : nullptr;
}

void mid_Display::callSerially(mid_Runnable* runnable) { m_peer->callSerially(runnable); }

int32_t mid_Display::flashBacklight(int32_t duration) { return m_peer->flashBacklight(duration); }

int32_t mid_Display::getBestImageHeight(int32_t imageType) { return m_peer->getBestImageHeight(imageType); }

int32_t mid_Display::getBestImageWidth(int32_t imageType) { return m_peer->getBestImageWidth(imageType); }

int32_t mid_Display::getBorderStyle(bool highlighted) { return m_peer->getBorderStyle(highlighted); }

int32_t mid_Display::getColor(int32_t colorSpecifier) { return m_peer->getColor(colorSpecifier); }

// The peer alone fills the caller's slot; nothing is cleared here beforehand.
void mid_Display::getCurrent(mid_Displayable** out) { m_peer->getCurrent(out); }

int32_t mid_Display::isColor() { return m_peer->isColor(); }

int32_t mid_Display::numAlphaLevels() { return m_peer->numAlphaLevels(); }

int32_t mid_Display::numColors() { return m_peer->numColors(); }

void mid_Display::setCurrent(mid_Object* alert, mid_Displayable* next) { m_peer->setCurrent(alert, next); }

void mid_Display::setCurrent(mid_Displayable* displayable) { m_peer->setCurrent(displayable); }

void mid_Display::setCurrentItem(mid_Object* item) { m_peer->setCurrentItem(item); }

int32_t mid_Display::vibrate(int32_t duration) { return m_peer->vibrate(duration); }
