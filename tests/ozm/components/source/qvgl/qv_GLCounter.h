// A GL table for tests that counts every call, entry by entry, and forwards
// it to the table that was active when the counter was made. One counter at
// a time; calls are counted on whichever thread makes them, so a test reads
// the counts once the calling threads are done.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

#include "qv_GL.h"

namespace qvtest {

class GLCounter {
 public:
  GLCounter() : m_under(qv::gl::functions()) {
    instance() = this;
#define QV_GL_COUNTER_WRAP(ret, name, ...) \
  m_table.name = &Forward<decltype(qv::gl::Functions::name)>::template call<&qv::gl::Functions::name, e_##name>;
    QV_GL_FUNCTION_LIST(QV_GL_COUNTER_WRAP)
#undef QV_GL_COUNTER_WRAP
    m_previous = qv::gl::installFunctions(&m_table);
  }
  ~GLCounter() {
    qv::gl::installFunctions(m_previous);
    instance() = nullptr;
  }
  GLCounter(const GLCounter&) = delete;
  GLCounter& operator=(const GLCounter&) = delete;

  // Calls through one entry, e.g. calls(&qv::gl::Functions::glClear).
  template <class Entry>
  int64_t calls(Entry qv::gl::Functions::*entry) const {
#define QV_GL_COUNTER_FIND(ret, name, ...)                                  \
  if constexpr (std::is_same_v<Entry, decltype(qv::gl::Functions::name)>) { \
    if (entry == &qv::gl::Functions::name) return m_counts[e_##name];       \
  }
    QV_GL_FUNCTION_LIST(QV_GL_COUNTER_FIND)
#undef QV_GL_COUNTER_FIND
    return -1;
  }

  // Calls through every entry together.
  int64_t total() const {
    int64_t sum = 0;
    for (int64_t n : m_counts) sum += n;
    return sum;
  }

 private:
  enum Index : int {
#define QV_GL_COUNTER_INDEX(ret, name, ...) e_##name,
    QV_GL_FUNCTION_LIST(QV_GL_COUNTER_INDEX)
#undef QV_GL_COUNTER_INDEX
        kEntryCount
  };

  template <class Pointer>
  struct Forward;
  template <class R, class... A>
  struct Forward<R(GL_APIENTRY*)(A...)> {
    template <R (GL_APIENTRY* qv::gl::Functions::*entry)(A...), int index>
    static R GL_APIENTRY call(A... args) {
      GLCounter* self = instance();
      ++self->m_counts[index];
      return (self->m_under.*entry)(args...);
    }
  };

  static GLCounter*& instance() {
    static GLCounter* current = nullptr;
    return current;
  }

  // A copy: the counter keeps forwarding to the same entries even if the
  // table it wrapped is changed later.
  qv::gl::Functions m_under;
  qv::gl::Functions m_table;
  qv::gl::Functions* m_previous = nullptr;
  std::array<int64_t, kEntryCount> m_counts{};
};

}  // namespace qvtest
