/*
 * Keeps the GL resource generation and the pointer to the active call table, which starts at a
 * do-nothing table and is swapped by installFunctions.
 */
#include "qv_GL.h"

namespace qv {

int32_t g_qvResourceTimeStamp = 0;
bool g_qvDeleteInvalidatedResource = true;

void invalidateGLResources(bool deleteOld) {
  g_qvDeleteInvalidatedResource = deleteOld;
  ++g_qvResourceTimeStamp;
}

namespace gl {

namespace {

// R() yields 0, null for glGetString; output arguments are left unwritten.
template <class R, class... A>
R GL_APIENTRY doNothing(A...) {
  return R();
}

constexpr Functions makeNoGLTable() {
  Functions table;
// __VA_OPT__ omits the comma without parameters: glGetError gets doNothing<GLenum>.
#define QV_GL_NO_GL_ENTRY(ret, name, ...) table.name = &doNothing<ret __VA_OPT__(, ) __VA_ARGS__>;
  QV_GL_FUNCTION_LIST(QV_GL_NO_GL_ENTRY)
#undef QV_GL_NO_GL_ENTRY
  return table;
}

// Constant-initialised, so it is usable during static initialisation.
constinit Functions g_noGL = makeNoGLTable();
Functions* g_active = &g_noGL;

}  // namespace

Functions& functions() { return *g_active; }

const Functions& noGLFunctions() { return g_noGL; }

Functions* installFunctions(Functions* table) {
  Functions* previous = g_active;
  g_active = table != nullptr ? table : &g_noGL;
  // Never null, so handing it back restores the earlier table.
  return previous;
}

}  // namespace gl
}  // namespace qv
