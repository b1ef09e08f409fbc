#pragma once

#include <cstdint>

#include "common/com_Interface.h"
#include "common/com_Vector.h"
#include "midp/mid_Object.h"

class jgp_EventDescriptor;
class mid_String;

class jgp_EventHandler : public com_Interface {
 public:
  static com_ClassInfo* getClassInfo();
  // `argument` may be null.
  virtual void handleEvent(jgp_EventDescriptor* event, mid_Object* argument) = 0;
};

// A named event of the process-wide registry with its subscribers, called
// in subscription order when it fires. Subscribers may unsubscribe
// themselves or others while it fires: the walk goes on with the handler
// that followed.
class jgp_EventDescriptor : public mid_Object {
 public:
  explicit jgp_EventDescriptor(const mid_String* name);
  ~jgp_EventDescriptor() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  // The registered descriptor of that name, made and registered when
  // there is none.
  static void getEvent(jgp_EventDescriptor** out, const mid_String* name);
  // "TimeTick", fetched once and cached.
  static void getTimeTickEvent(jgp_EventDescriptor** out);
  // Empties the registry and unsubscribes everything from "TimeTick".
  static void clearAll();
  static void destroyRegistry();
  static void releaseTimeTickEvent();

  // Counted; the same handler may be subscribed more than once.
  void subscribe(jgp_EventHandler* handler);
  void unsubscribe(jgp_EventHandler* handler);
  void fire(mid_Object* argument);
  bool hasSubscribers() const { return m_subscribers.size() > 0; }
  int32_t getSubscriberCount() const { return m_subscribers.size(); }
  // "event <NAME>. contains [N] subscribers."
  void describe(mid_String** out) const;
  const mid_String* getName() const { return m_name; }

 private:
  void removeAt(int32_t index);
  int32_t indexOf(const jgp_EventHandler* handler) const;
  void clearSubscribers();

  // Each entry holds a counted reference to its handler's object.
  com_Vector<jgp_EventHandler*> m_subscribers;
  mid_String* m_name = nullptr;
  int32_t m_dispatchIndex = -1;
};
