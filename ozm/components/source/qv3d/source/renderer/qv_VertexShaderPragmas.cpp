// The engine pragmas of vertex shaders: a scan of the lines at the top of
// the source and the rewrite that declares the named attribute variables,
// the system matrices and the function qv_ffunction that fills them.
#include <cstring>
#include <string>

#include "core/qv_Throw.h"
#include "ozm_Error.h"
#include "qv_MemoryObjectBase.h"
#include "qv_VertexShader.h"

namespace qv {

const AttribType g_attribTypes[] = {
    {"QVposition", 0, "qv_position", true},      {"QVpositionattrib", 1, "qv_position", false},
    {"QVdirectionattribattrib", 2, "", false},   {"QVnormalattrib", 3, "", false},
    {"QVnormal", 3, "qv_normal", true},          {"QVcolor", 4, "qv_color", true},
    {"QVpointsize", 5, "qv_pointsize", true},    {"QVtexcoord0", 6, "qv_texcoord0", true},
    {"QVtexcoord1", 6, "qv_texcoord1", true},    {"QVtexcoord2", 6, "qv_texcoord2", true},
    {"QVtexcoord3", 6, "qv_texcoord3", true},    {"QVtexcoord4", 6, "qv_texcoord4", true},
    {"QVtexcoord5", 6, "qv_texcoord5", true},    {"QVtexcoord6", 6, "qv_texcoord6", true},
    {"QVtexcoord7", 6, "qv_texcoord7", true},    {"QVbone_indices", 7, "bone_indices", true},
    {"QVbone_weights", 8, "bone_weights", true},
};
const int32_t g_attribTypeCount = int32_t(sizeof(g_attribTypes) / sizeof(g_attribTypes[0]));

namespace {

constexpr int32_t MAX_TOKEN = 255;
constexpr int32_t MAX_LINE = 255;

// The cast keeps bytes of 128 and above from counting as blank where char is signed. The
// terminating zero does count, so parse tests for it separately.
bool isBlank(char c) { return uint8_t(c) <= 32; }

bool startsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// The source split into lines without their CR or LF; a line keeps at most
// its first 255 characters for the scan.
class LineReader {
 public:
  explicit LineReader(const char* source) : m_source(source), m_position(0) {}

  // Next non-empty line; false at the end of the source.
  bool next() {
    for (;;) {
      if (m_source[m_position] == '\0') return false;
      int32_t start = m_position;
      int32_t end = start;
      while (m_source[end] != '\0' && m_source[end] != '\r' && m_source[end] != '\n') ++end;
      m_position = end;
      // Steps over one terminator but never past the final zero. For CR LF the LF then looks like
      // an empty line, which the next check skips.
      if (m_source[m_position] != '\0') ++m_position;
      if (end == start) continue;
      // The offsets refer to the full source line, not to the shortened copy, so a long #version
      // line can still be cut out whole.
      m_start = start;
      m_end = end;
      int32_t kept = end - start < MAX_LINE ? end - start : MAX_LINE;
      std::memcpy(m_line, m_source + start, size_t(kept));
      m_line[kept] = '\0';
      return true;
    }
  }
  const char* text() const { return m_line; }
  int32_t start() const { return m_start; }
  int32_t end() const { return m_end; }

 private:
  const char* m_source;
  int32_t m_position;
  int32_t m_start = 0;
  int32_t m_end = 0;
  char m_line[MAX_LINE + 1];
};

int32_t findAttribType(const char* name) {
  for (int32_t i = 0; i < g_attribTypeCount; ++i) {
    if (std::strcmp(g_attribTypes[i].pragma, name) == 0) return i;
  }
  return -1;
}

bool parsePragma(const char*& cursor, char* token, ShaderInfo& info, bool& stageSeen) {
  parse(cursor, token);
  if (std::strcmp(token, "QVvertexstage") == 0) {
    if (stageSeen) return false;
    stageSeen = true;
    parse(cursor, token);
    if (std::strcmp(token, "(") != 0) return false;
    parse(cursor, token);
    // The index in this list is stored as the stage and later compared with the STAGE_ constants,
    // so the order has to agree with them.
    static const char* const stages[] = {"raw", "skinned", "worldspace", "eyespace", "clipspace"};
    for (int32_t i = 0; i < 5; ++i) {
      if (std::strcmp(token, stages[i]) == 0) {
        info.vertexStage = i;
        return true;
      }
    }
    return false;
  }
  int32_t row = findAttribType(token);
  if (row < 0) return true;  // a pragma of someone else: the line is ignored
  parse(cursor, token);
  if (std::strcmp(token, "(") != 0) return false;
  char argument[MAX_TOKEN + 1];
  parse(cursor, argument);
  parse(cursor, token);
  ozm_BasicString<char> firstArgument;
  ozm_BasicString<char> variable(argument, int32_t(std::strlen(argument)));
  // With one argument this token is already ")" and the argument is the variable. Otherwise the
  // first word moves to firstArgument and this token is the variable: (hip weights) gives "hip"
  // and "weights". An empty pair with nothing after it is rejected, because ")" is taken as the
  // argument and no closing token follows.
  if (std::strcmp(token, ")") != 0) {
    firstArgument = variable;
    variable = ozm_BasicString<char>(token, int32_t(std::strlen(token)));
    parse(cursor, token);
    if (std::strcmp(token, ")") != 0) return false;
  }
  if (g_attribTypes[row].singleUse) {
    for (int32_t i = 0; i < info.count; ++i) {
      // Rows are compared, not attribute kinds, so QVtexcoord0 and QVtexcoord1 can stand together
      // although both are of kind 6.
      if (info.entries[i].kind == row) return false;
    }
  }
  if (info.count < ShaderInfo::MAX_ENTRIES) {
    AtrribInfo& entry = info.entries[info.count++];
    // This is the row in g_attribTypes; the attribute kind is reached through that row.
    entry.kind = row;
    entry.name = variable;
    entry.firstArgument = firstArgument;
  }
  return true;
}

}  // namespace

void parse(const char*& cursor, char* token) {
  // Reads one token and moves the cursor behind it; the buffer must hold 256 characters.
  // Parentheses are tokens of their own, so "QVposition(pos)" yields "QVposition", "(", "pos" and
  // ")". When only blanks remain, the cursor becomes null and further calls keep returning an
  // empty token.
  token[0] = '\0';
  if (cursor == nullptr) return;
  while (*cursor != '\0' && isBlank(*cursor)) ++cursor;
  if (*cursor == '\0') {
    cursor = nullptr;
    return;
  }
  if (*cursor == '(' || *cursor == ')') {
    token[0] = *cursor++;
    token[1] = '\0';
    return;
  }
  const char* begin = cursor;
  while (*cursor != '\0' && !isBlank(*cursor) && *cursor != '(' && *cursor != ')') ++cursor;
  int32_t length = int32_t(cursor - begin);
  if (length > MAX_TOKEN) return;  // too long: an empty token, the cursor past it
  std::memcpy(token, begin, size_t(length));
  token[length] = '\0';
}

bool VertexShaderImpl::extractShaderInfo(const char* source, ShaderInfo& info) {
  // These defaults stand when the source has no matching line. Version 0 tells rewriteSource to
  // ignore the version offsets, which are set only when a #version line is met.
  info.vertexStage = ShaderInfo::STAGE_SKINNED;
  info.count = 0;
  info.version = 0;
  bool stageSeen = false;
  LineReader lines(source);
  char token[MAX_TOKEN + 1];
  while (lines.next()) {
    const char* cursor = lines.text();
    parse(cursor, token);
    // A second pass happens only when text follows a closed block comment; every other case leaves
    // the loop or the method.
    for (;;) {
      if (startsWith(token, "/*")) {
        // The comment may close on this line or on a later one; the token
        // after "*/" is classified as if it began the line.
        const char* close = cursor != nullptr ? std::strstr(cursor, "*/") : nullptr;
        while (close == nullptr) {
          if (!lines.next()) return true;  // unclosed at the end: nothing more to scan
          close = std::strstr(lines.text(), "*/");
        }
        // next() may have refilled the line buffer, so the cursor is set from the new match and
        // the old position is dropped.
        cursor = close + 2;
        parse(cursor, token);
        if (token[0] == '\0') break;
        continue;
      }
      if (startsWith(token, "//")) break;
      if (std::strcmp(token, "#version") == 0) {
        info.versionStart = lines.start();
        info.versionEnd = lines.end();
        info.versionLine = ozm_BasicString<char>(source + lines.start(), lines.end() - lines.start());
        parse(cursor, token);
        // Only "300 es" and "100" are recognised. Any other version leaves the value unchanged,
        // and if it is still 0 the source is rewritten as if it had no version line.
        if (std::strcmp(token, "300") == 0) {
          parse(cursor, token);
          if (std::strcmp(token, "es") == 0) info.version = 300;
        } else if (std::strcmp(token, "100") == 0) {
          info.version = 100;
        }
        break;
      }
      if (std::strcmp(token, "#define") == 0) break;
      if (std::strcmp(token, "#pragma") == 0) {
        if (!parsePragma(cursor, token, info, stageSeen)) return false;
        break;
      }
      return true;  // the first line of code ends the pragma block
    }
  }
  return true;
}

ozm_BasicString<char> VertexShaderImpl::rewriteSource(const char* source, const ShaderInfo& info) {
  // Indexed by attribute kind. The last two strings are placeholders, since kinds 7 and 8 are
  // skipped before use.
  static const char* const declaredType[] = {"vec4 ", "vec4 ", "vec4 ", "vec3 ", "vec4 ", "float ", "vec4 ", "", ""};
  const bool es300 = info.version == 300;
  const bool versioned = info.version == 100 || es300;
  std::string out;
  if (versioned) {
    // GLSL wants #version ahead of all other code, so the text before it and the line itself go
    // out first and the generated declarations follow. The offsets are valid only for the source
    // that was scanned.
    out.append(source, size_t(info.versionStart));
    out += "\n";
    out.append(info.versionLine.data(), size_t(info.versionLine.length()));
    out += "\n";
  }
  out +=
      "uniform mat4 qv_ModelViewProjectionMatrix;\nuniform mat4 qv_ProjectionMatrix;\nuniform mat4 "
      "qv_ModelViewMatrix;\nuniform mat4 qv_ViewMatrix;\nuniform mat4 qv_ModelMatrix;\nuniform mat3 "
      "qv_NormalMatrix;\nuniform mat3 qv_ModelITMatrix;\n\n";
  auto variable = [&](const AtrribInfo& entry) { return std::string(entry.name.data(), size_t(entry.name.length())); };
  for (int32_t i = 0; i < info.count; ++i) {
    const AttribType& type = g_attribTypes[info.entries[i].kind];
    if (type.kind >= 7) continue;  // bone data: declared by the shader itself
    const char* word = declaredType[type.kind];
    out += word;
    // The shader's name becomes an ordinary global and the engine's name the real input. Inputs
    // are read-only in GLSL, so the transforms in qv_ffunction need a writable copy.
    out += variable(info.entries[i]);
    out += ";\n";
    out += es300 ? "in " : "attribute ";
    out += word;
    out += type.engineAttribute;
    out += ";\n";
  }
  out += "\nvoid qv_ffunction(){\n";
  for (int32_t i = 0; i < info.count; ++i) {
    const AttribType& type = g_attribTypes[info.entries[i].kind];
    if (type.kind >= 7) continue;
    const std::string v = variable(info.entries[i]);
    // For QVposition(pos) in the clipspace stage the body becomes "pos=qv_position;" and then
    // "pos=qv_ModelViewProjectionMatrix*pos;". The raw and skinned stages keep just the first
    // assignment.
    out += v + "=" + type.engineAttribute + ";\n";
    if (type.kind <= 2) {
      switch (info.vertexStage) {
        case ShaderInfo::STAGE_WORLDSPACE: out += v + "=qv_ModelMatrix*" + v + ";\n"; break;
        case ShaderInfo::STAGE_EYESPACE: out += v + "=qv_ModelViewMatrix*" + v + ";\n"; break;
        case ShaderInfo::STAGE_CLIPSPACE: out += v + "=qv_ModelViewProjectionMatrix*" + v + ";\n"; break;
        default: break;
      }
    } else if (type.kind == 3) {
      if (info.vertexStage == ShaderInfo::STAGE_WORLDSPACE) {
        out += v + "=qv_ModelITMatrix*" + v + ";\n";
        // The matrix may carry a scale, so the normal is brought back to unit length.
        out += v + "=normalize(" + v + ");\n";
      } else if (info.vertexStage == ShaderInfo::STAGE_EYESPACE || info.vertexStage == ShaderInfo::STAGE_CLIPSPACE) {
        out += v + "=qv_NormalMatrix*" + v + ";\n";
        out += v + "=normalize(" + v + ");\n";
      }
    }
  }
  out += "}\n";
  if (versioned) {
    // versionEnd lies before the line break, so the rest starts with that break and the version
    // line is not repeated.
    out += source + info.versionEnd;
  } else {
    out += source;
  }
  return ozm_BasicString<char>(out.data(), int32_t(out.size()));
}

ozm_BasicString<char> VertexShaderImpl::withPragmasExpanded(const ozm_BasicString<char>& source) {
  // The pointer below belongs to this copy, which has to live until rewriteSource has finished
  // with it.
  ozm_BasicString<char> text = source;
  const char* terminated = text.c_str();
  QV_REQUIRE(terminated != nullptr, KW_OZM_EXCEPTION_OUT_OF_MEMORY, failedCheck("terminated == nullptr"));
  ShaderInfo info;
  bool res = extractShaderInfo(terminated, info);
  QV_REQUIRE(res, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, failedCheck("!res"));
  return rewriteSource(terminated, info);
}

}  // namespace qv
