#include "runtime/display/gl_binding.h"

#include <cstring>

#include "runtime/display/gl_subsystem.h"
#include "runtime/kernel/api_table.h"

namespace k7r {

const char* const kGlBindingNames[kGlBindingCount] = {
#define K7R_GL_NAME(name, result, parameters, arguments) #name,
    K7R_GL_BINDINGS(K7R_GL_NAME)
#undef K7R_GL_NAME
};

namespace {

GlFunction unavailable() { return reinterpret_cast<GlFunction>(&unavailableApiEntry); }

}  // namespace

// Until the first binding no caller can reach a slot (games only through a
// table built while GL is available); the unavailable entry keeps a stray
// call harmless all the same.
GlFunction glBindingTable[kGlBindingCount] = {
#define K7R_GL_UNBOUND(name, result, parameters, arguments) reinterpret_cast<GlFunction>(&unavailableApiEntry),
    K7R_GL_BINDINGS(K7R_GL_UNBOUND)
#undef K7R_GL_UNBOUND
};

void bindGlFunctions() {
  for (int32_t slot = 0; slot < kGlBindingCount; ++slot) {
    GlFunction function = reinterpret_cast<GlFunction>(getGLProcAddress(kGlBindingNames[slot]));
    glBindingTable[slot] = function != nullptr ? function : unavailable();
  }
}

int32_t findGlBindingSlot(const char* name) {
  for (int32_t slot = 0; slot < kGlBindingCount; ++slot) {
    if (std::strcmp(kGlBindingNames[slot], name) == 0) return slot;
  }
  return -1;
}

namespace gl {
#define K7R_GL_FORWARD(name, result, parameters, arguments) \
  result name parameters { return reinterpret_cast<result(*) parameters>(glBindingTable[kGlSlot_##name]) arguments; }
K7R_GL_BINDINGS(K7R_GL_FORWARD)
#undef K7R_GL_FORWARD
}  // namespace gl

const GlFunction kGlForwarders[kGlBindingCount] = {
#define K7R_GL_FORWARDER(name, result, parameters, arguments) reinterpret_cast<GlFunction>(&gl::name),
    K7R_GL_BINDINGS(K7R_GL_FORWARDER)
#undef K7R_GL_FORWARDER
};

}  // namespace k7r
