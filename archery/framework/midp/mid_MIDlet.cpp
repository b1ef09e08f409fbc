/*
 * Connects an application object to the platform's MIDlet peer, which is fetched once during
 * construction. The platform must therefore be set before the MIDlet is created; one set later is
 * not picked up. Requests and notifications are forwarded, and the lifecycle notifications also
 * pass this MIDlet along.
 */
#include "midp/mid_MIDlet.h"

#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "midp/mid_Peers.h"
#include "midp/mid_Platform.h"
#include "midp/mid_String.h"

namespace {
mid_MIDletPeer* platformMidletPeer() {
  mid_Platform* platform = mid_Platform::get();
  return platform != nullptr ? platform->getMidletPeer() : nullptr;
}
}  // namespace

mid_MIDlet::mid_MIDlet() : m_peer(platformMidletPeer()) {}

com_ClassInfo* mid_MIDlet::getClassInfo() { return com_ClassInfo::define<mid_MIDlet, mid_Object>("mid_MIDlet"); }

com_ClassInfo* mid_MIDlet::getClass() const { return getClassInfo(); }

int32_t mid_MIDlet::checkPermission(const mid_String* permission) {
  return m_peer != nullptr ? m_peer->checkPermission(permission) : -1;
}

// The slot is cleared without a peer, so an earlier property value cannot be taken for this key's.
void mid_MIDlet::getAppProperty(mid_String** out, const mid_String* key) {
  if (m_peer != nullptr)
    m_peer->getAppProperty(out, key);
  else
    com_clear(out);
}

void mid_MIDlet::notifyDestroyed() {
  if (m_peer != nullptr) m_peer->notifyDestroyed(this);
}

void mid_MIDlet::notifyPaused() {
  if (m_peer != nullptr) m_peer->notifyPaused(this);
}

// Without a peer the answer is 0, unlike the -1 of checkPermission.
int32_t mid_MIDlet::platformRequest(const mid_String* url) {
  return m_peer != nullptr ? m_peer->platformRequest(url) : 0;
}

void mid_MIDlet::resumeRequest() {
  if (m_peer != nullptr) m_peer->resumeRequest(this);
}
