/*
 * Keeps named events in a process-wide registry and calls their subscribers when they fire.
 * getEvent looks a name up in two parallel vectors and adds a descriptor when none matches, so an
 * index must mean the same event in both. Each descriptor owns its subscriber list, and
 * m_dispatchIndex, which fire moves and unsubscribe corrects, lets that list change in the middle
 * of a dispatch.
 */
#include "jgp_EventDescriptor.h"

#include <string>

#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_Ref.h"
#include "midp/mid_String.h"

namespace {

// The registry: names and their descriptors in registration order.
class EventRegistry : public com_Referenced {
 public:
  ~EventRegistry() override { clear(); }
  void clear() {
    names.window(0, names.size(), 0);
    events.window(0, events.size(), 0);
  }
  com_Vector<mid_String*> names;
  com_Vector<jgp_EventDescriptor*> events;
};

// Counted.
EventRegistry* registry = nullptr;
// Counted; filled by the first getTimeTickEvent and held apart from the registry until
// releaseTimeTickEvent.
jgp_EventDescriptor* timeTick = nullptr;

}  // namespace

com_ClassInfo* jgp_EventHandler::getClassInfo() {
  return com_ClassInfo::define<jgp_EventHandler, com_Interface>("jgp_EventHandler");
}

com_ClassInfo* jgp_EventDescriptor::getClassInfo() {
  return com_ClassInfo::define<jgp_EventDescriptor, mid_Object>("jgp_EventDescriptor");
}
com_ClassInfo* jgp_EventDescriptor::getClass() const { return getClassInfo(); }

jgp_EventDescriptor::jgp_EventDescriptor(const mid_String* name) {
  mid_String* copy = nullptr;
  mid_String::create(&copy, name);
  m_name = copy;
}

jgp_EventDescriptor::~jgp_EventDescriptor() {
  clearSubscribers();
  com_clear(&m_name);
}

void jgp_EventDescriptor::getEvent(jgp_EventDescriptor** out, const mid_String* name) {
  if (registry == nullptr) com_store(&registry, new EventRegistry());
  // Cleared before the checks, so a null name or a failed insertion leaves the caller with null.
  com_clear(out);
  if (registry == nullptr || name == nullptr) return;
  for (int32_t i = 0; i < registry->names.size(); ++i) {
    if (registry->names[i]->equals(name)) {
      com_store(out, registry->events[i]);
      return;
    }
  }
  com_Ref<jgp_EventDescriptor> made(new jgp_EventDescriptor(name));
  if (!made) return;
  const int32_t at = registry->names.size();
  if (!registry->names.window(at, 0, 1)) return;
  // Without a slot for the event the name's slot is taken back, or the two vectors would no longer
  // match by index.
  if (!registry->events.window(at, 0, 1)) {
    registry->names.window(at, 1, 0);
    return;
  }
  com_store(&registry->names[at], made->m_name);
  com_store(&registry->events[at], made.get());
  com_store(out, made.get());
}

void jgp_EventDescriptor::getTimeTickEvent(jgp_EventDescriptor** out) {
  if (timeTick == nullptr) {
    com_Ref<mid_String> name(new mid_String("TimeTick"));
    getEvent(&timeTick, name.get());
  }
  com_store(out, timeTick);
}

void jgp_EventDescriptor::clearAll() {
  if (registry != nullptr) registry->clear();
  // The cached tick event outlives the emptied registry, so its subscribers have to be dropped
  // separately.
  if (timeTick != nullptr) timeTick->clearSubscribers();
}

void jgp_EventDescriptor::destroyRegistry() { com_clear(&registry); }

void jgp_EventDescriptor::releaseTimeTickEvent() { com_clear(&timeTick); }

void jgp_EventDescriptor::subscribe(jgp_EventHandler* handler) {
  if (handler == nullptr) return;
  const int32_t at = m_subscribers.size();
  if (!m_subscribers.window(at, 0, 1)) return;
  com_addRef(handler);
  m_subscribers[at] = handler;
}

int32_t jgp_EventDescriptor::indexOf(const jgp_EventHandler* handler) const {
  for (int32_t i = 0; i < m_subscribers.size(); ++i)
    if (m_subscribers[i] == handler) return i;
  return -1;
}

void jgp_EventDescriptor::removeAt(int32_t index) {
  jgp_EventHandler* handler = m_subscribers[index];
  // The slot goes before the reference: the release may destroy the handler, and by then the list
  // no longer shows it.
  m_subscribers.window(index, 1, 0);
  com_release(handler);
}

void jgp_EventDescriptor::unsubscribe(jgp_EventHandler* handler) {
  const int32_t at = indexOf(handler);
  if (at < 0) return;
  // Outside a dispatch, or for an entry after the one being called, the index stays right: with
  // the walk at 2, removing entry 3 moves nothing at or before 2.
  if (m_dispatchIndex < 0 || at > m_dispatchIndex) {
    removeAt(at);
    return;
  }
  // At or before the handler being called: the walk steps back by one so
  // that it goes on with the handler that followed.
  --m_dispatchIndex;
  removeAt(at);
  const int32_t again = indexOf(handler);
  if (again >= 0) removeAt(again);
}

void jgp_EventDescriptor::clearSubscribers() {
  while (m_subscribers.size() > 0) removeAt(m_subscribers.size() - 1);
}

void jgp_EventDescriptor::fire(mid_Object* argument) {
  // Keeps the descriptor alive when a handler drops the last outside reference to it.
  com_Ref<jgp_EventDescriptor> self(this);
  m_dispatchIndex = 0;
  // The size is read again on each pass, so a handler subscribed during the dispatch goes to the
  // end and is reached by the same walk.
  while (m_dispatchIndex >= 0 && m_dispatchIndex < m_subscribers.size()) {
    jgp_EventHandler* handler = m_subscribers[m_dispatchIndex];
    // A handler may unsubscribe itself inside the call, which gives up the list's reference; this
    // one lasts until the call returns.
    com_addRef(handler);
    handler->handleEvent(this, argument);
    com_release(handler);
    m_dispatchIndex = m_dispatchIndex + 1;
  }
  m_dispatchIndex = -1;
}

void jgp_EventDescriptor::describe(mid_String** out) const {
  std::u16string text = u"event <";
  if (m_name != nullptr && m_name->length() > 0)
    text.append(m_name->chars(), static_cast<std::size_t>(m_name->length()));
  text += u">. contains [";
  // Decimal digits are ASCII, so each widens to one UTF-16 unit.
  for (const char c : std::to_string(m_subscribers.size())) text += static_cast<char16_t>(c);
  text += u"] subscribers.";
  mid_String::create(out, text.c_str(), 0, static_cast<int32_t>(text.size()));
}
