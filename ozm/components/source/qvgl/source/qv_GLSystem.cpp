// Part of qvgl_system: the only unit that names the system GL symbols.
#include <EGL/egl.h>

#include "qv_GL.h"

namespace qv {
namespace gl {

void useSystemGL() {
  static Functions systemTable = [] {
    Functions table;
#define QV_GL_SYSTEM_ENTRY(ret, name, ...) table.name = &::name;
    QV_GL_CORE_FUNCTION_LIST(QV_GL_SYSTEM_ENTRY)
#undef QV_GL_SYSTEM_ENTRY
    // Extensions have no exported symbol; EGL answers their addresses
    // without a current context. One the driver lacks keeps the no-GL
    // entry rather than a null pointer.
#define QV_GL_EXTENSION_ENTRY(ret, name, ...)                               \
  if (auto address = eglGetProcAddress(#name); address != nullptr) {        \
    table.name = reinterpret_cast<ret(GL_APIENTRY*)(__VA_ARGS__)>(address); \
  } else {                                                                  \
    table.name = noGLFunctions().name;                                      \
  }
    QV_GL_EXTENSION_FUNCTION_LIST(QV_GL_EXTENSION_ENTRY)
#undef QV_GL_EXTENSION_ENTRY
    return table;
  }();
  installFunctions(&systemTable);
}

}  // namespace gl
}  // namespace qv
