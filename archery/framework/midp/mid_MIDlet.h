#pragma once

#include <cstdint>

#include "midp/mid_Object.h"

class mid_MIDletPeer;
class mid_String;

// Base of the application's MIDlet: its lifecycle operations are the
// application's; the rest passes to the platform's MIDlet peer.
class mid_MIDlet : public mid_Object {
 public:
  // Takes the peer from the global platform; without a platform the MIDlet
  // has no peer and its peer operations answer as refused (-1, null) or do
  // nothing.
  mid_MIDlet();

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  virtual void saveState() = 0;
  virtual void pauseApp() = 0;
  virtual void startApp() = 0;
  virtual void destroyApp(bool unconditional) = 0;
  virtual void onNotification1() {}
  virtual void onNotification2() {}

  int32_t checkPermission(const mid_String* permission);
  void getAppProperty(mid_String** out, const mid_String* key);
  // The application wants to end; the platform leaves its loop.
  void notifyDestroyed();
  void notifyPaused();
  int32_t platformRequest(const mid_String* url);
  void resumeRequest();

 private:
  mid_MIDletPeer* m_peer;
};
