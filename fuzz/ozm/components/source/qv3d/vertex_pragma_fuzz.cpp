// Vertex shaders come from game files; the engine scans their leading
// pragmas and rewrites the text. Any source must either be rewritten or be
// refused with the engine's exception.
#include <cstdint>
#include <string>

#include "ozm_Error.h"
#include "qv_VertexShader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  // The scan reads a terminated source directly.
  qv::ShaderInfo info;
  if (qv::VertexShaderImpl::extractShaderInfo(text.c_str(), info)) {
    if (info.count < 0 || info.count > qv::ShaderInfo::MAX_ENTRIES) __builtin_trap();
    qv::VertexShaderImpl::rewriteSource(text.c_str(), info);
  }
  try {
    ozm_BasicString<char> source(text.data(), int32_t(text.size()));
    auto shader = qv::makeObject<qv::VertexShaderImpl>(source);
  } catch (const ozm::Exception&) {
  }
  return 0;
}
