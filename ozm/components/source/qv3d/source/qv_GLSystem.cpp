// Part of qv3d_gles: the only unit that names the system GL symbols.
#include "qv_GL.h"

namespace qv {
namespace gl {

void useSystemGL() {
  static Functions systemTable = [] {
    Functions table;
#define QV_GL_SYSTEM_ENTRY(ret, name, ...) table.name = &::name;
    QV_GL_FUNCTION_LIST(QV_GL_SYSTEM_ENTRY)
#undef QV_GL_SYSTEM_ENTRY
    return table;
  }();
  installFunctions(&systemTable);
}

}  // namespace gl
}  // namespace qv
