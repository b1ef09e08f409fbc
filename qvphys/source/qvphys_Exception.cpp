/*
 * Keeps one shared, reference-counted queue of collision requests, made by the first instance()
 * and deleted by the release() that matches the last one; it also throws the library's exceptions.
 */
#include "qvphys_Exception.h"

#include <algorithm>

namespace qvphys {

CallbackQueue* CallbackQueue::s_inst = nullptr;
int CallbackQueue::s_refc = 0;

CallbackQueue* CallbackQueue::instance() {
  if (s_refc++ == 0) s_inst = new CallbackQueue();
  return s_inst;
}

void CallbackQueue::release() {
  if (s_refc <= 0) return;
  if (--s_refc == 0) {
    delete s_inst;
    s_inst = nullptr;
  }
}

// Copies the front out before removing it; the queue must not be empty.
CallbackQueue::Request CallbackQueue::pop() {
  Request front = m_requests.front();
  m_requests.pop_front();
  return front;
}

void CallbackQueue::removeGhost(const GhostObject* ghost) {
  m_requests.erase(
      std::remove_if(m_requests.begin(), m_requests.end(), [ghost](const Request& r) { return r.ghost == ghost; }),
      m_requests.end());
}

void fail(Exception::Code code, const std::string& message) { throw Exception(code, message); }

}  // namespace qvphys
