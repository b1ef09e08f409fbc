// The vertex stage of a shader program (GLSL ES source, compiled by the
// renderer on first use).
#pragma once

#include <boost/intrusive_ptr.hpp>

#include "qv_Shader.h"

namespace qv {

// One attribute pragma of a vertex shader: the row of g_attribTypes it
// names, the shader's variable and, for the two-argument form, the first
// argument (stored, not used by the rewrite).
struct AtrribInfo {
  int32_t kind = 0;
  ozm_BasicString<char> name;
  ozm_BasicString<char> firstArgument;
};

// What the pragma scan found at the top of a vertex shader.
struct ShaderInfo {
  enum : int32_t { STAGE_RAW = 0, STAGE_SKINNED = 1, STAGE_WORLDSPACE = 2, STAGE_EYESPACE = 3, STAGE_CLIPSPACE = 4 };
  static constexpr int32_t MAX_ENTRIES = 32;

  int32_t vertexStage = STAGE_SKINNED;
  AtrribInfo entries[MAX_ENTRIES];
  int32_t count = 0;
  // 100, 300 or 0 (no #version line, or another version).
  int32_t version = 0;
  // Offsets of the #version line: where it starts and where its text ends
  // (its line end stays with the text after it).
  int32_t versionStart = 0;
  int32_t versionEnd = 0;
  ozm_BasicString<char> versionLine;
};

// One row of the attribute pragma table.
struct AttribType {
  const char* pragma;
  // Selects the declared type and the transform (0 .. 8).
  int32_t kind;
  // The vertex-buffer attribute the variable is filled from ("" for none).
  const char* engineAttribute;
  bool singleUse;
};
extern const AttribType g_attribTypes[];
extern const int32_t g_attribTypeCount;

// The next token of a pragma line: "(" or ")" alone, or a run of
// characters above 32 up to a parenthesis, a blank or the end. Characters
// up to 32 are skipped first. A token of 256 or more characters comes back
// empty; at the end of the text the cursor becomes null. `token` must hold
// 256 characters.
void parse(const char*& cursor, char* token);

class VertexShaderImpl : public ShaderImpl {
 public:
  // A shader from application or file source: the engine pragmas at its top
  // are expanded into attribute declarations, the system matrices and the
  // function qv_ffunction (type 2 "!res" when the pragmas are malformed).
  // The new text is both the source and the info log.
  explicit VertexShaderImpl(const ozm_BasicString<char>& source) : ShaderImpl(withPragmasExpanded(source)) {
    m_infoLog = m_source;
  }
  // Keeps the source as given, with the source as its info log (the
  // generated emulation shaders); the int is not used.
  VertexShaderImpl(const ozm_BasicString<char>& source, int32_t) : ShaderImpl(source) { m_infoLog = m_source; }

  // The rewritten text of an application source (throws as the constructor).
  static ozm_BasicString<char> withPragmasExpanded(const ozm_BasicString<char>& source);

  // Scans the leading pragmas of a NUL-terminated source; false when they
  // are malformed.
  static bool extractShaderInfo(const char* source, ShaderInfo& info);
  // The rewritten text of a scanned source.
  static ozm_BasicString<char> rewriteSource(const char* source, const ShaderInfo& info);
  ~VertexShaderImpl() override;

  int32_t getO3DType() const override { return O3D_VertexShader; }

  // The GL shader object; 0 until the renderer compiled it.
  int32_t getNameGL() const { return m_nameGL; }
  void setNameGL(int32_t name) { m_nameGL = name; }

 private:
  int32_t m_nameGL = 0;
};

}  // namespace qv
