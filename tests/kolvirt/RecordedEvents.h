// What the fakes of a test tell, in order. A fixture listens from its
// SetUp to its TearDown; fakes that outlive it tell nobody.
#pragma once

#include <string>
#include <vector>

namespace kolvirt_test {

inline std::vector<std::string>*& eventListener() {
  static std::vector<std::string>* events = nullptr;
  return events;
}

// Null stops listening.
inline void listen(std::vector<std::string>* events) { eventListener() = events; }

inline void record(const std::string& text) {
  if (std::vector<std::string>* events = eventListener()) events->push_back(text);
}

}  // namespace kolvirt_test
