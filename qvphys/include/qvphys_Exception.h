// The physics layer's one exception type, the group and mask an object
// joins a world with, and the shared queue of deferred ghost reports.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace qvphys {

class Exception {
 public:
  enum Code : int32_t {
    NOT_SUPPORTED = 2,
    CREATION_FAILED = 3,
    INVALID_STATE = 4,
    INVALID_ARGUMENT = 5,
    INVALID_OBJECT = 6,
    NULL_MODEL = 7,
    NULL_VIEW = 8,
  };

  Exception(Code code, std::string message) : m_code(code), m_message(std::move(message)) {}
  Exception(const Exception&) = default;
  ~Exception() = default;

  Code code() const { return m_code; }
  const std::string& message() const { return m_message; }

 private:
  Code m_code;
  std::string m_message;
};

// Null when an object is added means group 1 and mask -1.
struct CollisionFilter {
  int16_t group = 1;
  int16_t mask = -1;
};

class GhostObject;
class CollisionHandler;

// One process-wide FIFO of ghost reports waiting for the next World::sync
// of any world. Every World and every deferring ghost holds one reference;
// the queue exists while the count is above 0. Main-loop thread only.
class CallbackQueue {
 public:
  // Raw pointers: the queue owns neither. A ghost takes its own requests
  // out when it dies (removeGhost), so none can outlive it.
  struct Request {
    GhostObject* ghost;
    CollisionHandler* handler;
  };

  // Takes one reference, creating the queue when the count goes 0 -> 1.
  static CallbackQueue* instance();
  // Gives one reference back; the last one deletes the queue.
  static void release();

  void push(const Request& request) { m_requests.push_back(request); }
  bool empty() const { return m_requests.empty(); }
  size_t size() const { return m_requests.size(); }
  Request pop();
  // Drops every request that names the ghost.
  void removeGhost(const GhostObject* ghost);

  static CallbackQueue* s_inst;
  static int s_refc;

 private:
  std::deque<Request> m_requests;
};

// Throws Exception(code, message); the layer's one precondition helper is
// QVPHYS_REQUIRE below, written with the condition that must hold.
[[noreturn]] void fail(Exception::Code code, const std::string& message);

}  // namespace qvphys

#define QVPHYS_REQUIRE(cond, code, message)         \
  do {                                              \
    if (!(cond)) ::qvphys::fail((code), (message)); \
  } while (0)
