/*
 * Expands KWTV_GL_ENTRIES twice: first into one recording function per entry, then into a table of
 * their addresses in the same order. Each function formats its arguments through put, appends the
 * text to the list behind calls() and returns a value-initialised result, so an entry that answers
 * a number answers 0.
 */
#pragma once

#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "kwtv/kwtvGLTable.h"

// A GL table whose entries record each call as "name(arg, ...)" in one
// global list, so a test sees exactly what reached GL, in order.
namespace recording_gl {

inline std::vector<std::string>& calls() {
  static std::vector<std::string> list;
  return list;
}

template <class T>
void put(std::ostringstream& out, T value) {
  if constexpr (std::is_pointer_v<T>)
    out << (value != nullptr ? "ptr" : "null");
  else if constexpr (std::is_floating_point_v<T>)
    out << value;
  else
    out << static_cast<long long>(value);
}

template <class R>
struct Recorder {
  const char* name;
  template <class... A>
  R operator()(A... args) const {
    std::ostringstream out;
    out << name << "(";
    // The comma fold runs left to right, so arguments are printed in call order and the first goes
    // without a separator.
    int i = 0;
    ((out << (i++ ? ", " : ""), put(out, args)), ...);
    out << ")";
    calls().push_back(out.str());
    return R();
  }
};

#define RECORDING_GL_ENTRY(result, name, params, args) \
  inline result GL_APIENTRY record_##name params { return Recorder<result>{#name} args; }
KWTV_GL_ENTRIES(RECORDING_GL_ENTRY)
#undef RECORDING_GL_ENTRY

inline kwtvGLTable table() {
  return kwtvGLTable{
#define RECORDING_GL_POINTER(result, name, params, args) &record_##name,
      KWTV_GL_ENTRIES(RECORDING_GL_POINTER)
#undef RECORDING_GL_POINTER
  };
}

inline int count(const std::string& prefix) {
  int n = 0;
  for (const std::string& call : calls()) n += call.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
  return n;
}

}  // namespace recording_gl
