// The one door through which every GL call goes (the engine's, the graphics
// adaptation's and the start-up's), so that a test can count or fake the
// calls and the portable parts of the engine build without a GL library.
#pragma once

#include <cstdint>

#include <GLES2/gl2.h>

#include "qv_GLFunctionList.h"

namespace qv {

// The GL resource generation: every object that owns GL names records it
// when it creates or validates them and makes new names on its next use
// once it moved. Only the rendering thread reads or changes either value.
extern int32_t g_qvResourceTimeStamp;
// Whether names of an older generation are deleted when they are replaced
// (false after a context loss, where the old names died with the context).
extern bool g_qvDeleteInvalidatedResource;

// Starts a new resource generation: stores the delete flag and advances
// the stamp. The renderer also resets its own state cache around this.
void invalidateGLResources(bool deleteOld);

namespace gl {

#define QV_GL_FUNCTION_POINTER(ret, name, ...) ret(GL_APIENTRY* name)(__VA_ARGS__) = nullptr;
struct Functions {
  QV_GL_FUNCTION_LIST(QV_GL_FUNCTION_POINTER)
};
#undef QV_GL_FUNCTION_POINTER

// The active table. Until a table is installed it is the no-GL table,
// whose entries do nothing and answer 0 (names included), so headless code
// paths run without a context.
Functions& functions();

// The table of entries that do nothing.
const Functions& noGLFunctions();

// Makes `table` the active one (null restores the no-GL table) and returns
// the table that was active. The caller keeps `table` alive while it is
// installed.
Functions* installFunctions(Functions* table);

// Installs a table for a scope and restores the previous one after it.
class ScopedFunctions {
 public:
  explicit ScopedFunctions(Functions* table) : m_previous(installFunctions(table)) {}
  ~ScopedFunctions() { installFunctions(m_previous); }
  ScopedFunctions(const ScopedFunctions&) = delete;
  ScopedFunctions& operator=(const ScopedFunctions&) = delete;
  Functions* previous() const { return m_previous; }

 private:
  Functions* m_previous;
};

// Installs the system GL library's entry points (library qvgl_system only,
// which links GLESv2 and EGL; qvgl itself never does). Every call installs
// the same table, so wrappers copied from it stay valid.
void useSystemGL();

}  // namespace gl
}  // namespace qv
