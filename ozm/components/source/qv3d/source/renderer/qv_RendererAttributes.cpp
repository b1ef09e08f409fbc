// The internal renderer's vertex attributes: a batch's mapping from its
// program's attributes to its vertex buffer's records, the calls that feed
// them, kept for the next frame while the buffer holds the same data, and
// the attribute arrays enabled through the state cache.
#include <bit>
#include <cstring>

#include "ozm_Profiler.h"
#include "qv_Billboard.h"
#include "qv_GL.h"
#include "qv_Renderer.h"
#include "qv_VertexArray.h"
#include "renderer/qv_RendererInternal.h"
#include "renderer/qv_RendererShared.h"

namespace qv {

int32_t RendererInternal::applyAttributeState(Batch* batch, ShaderProgramImpl* program, Context& ctx) {
  if (mapAttributes(batch, program) == 0) return 0;
  OZM_PROFILE_POINT("qv.applyShaderAppearance.attribs");
  setAttributes(batch, program->attributes(), ctx);
  return 1;
}

int32_t RendererInternal::mapAttributes(Batch* batch, ShaderProgramImpl* program) {
  VertexBufferImpl* vb = batch->vbuffer.get();
  const ozm_Vector<ExternalSlot>& slots = program->attributes();
  auto& mapping = batch->attributeMapping;
  if (batch->mappingProgram != program->getSerial() || batch->mappingProgramStamp != program->getLinkStamp() ||
      batch->mappedCount != slots.size() || batch->mappingVertexVersion != vb->getChangeCounter()) {
    OZM_PROFILE_POINT("qv.applyShaderAppearance.program");
    batch->mappingProgram = program->getSerial();
    batch->mappingProgramStamp = program->getLinkStamp();
    batch->mappingVertexVersion = vb->getChangeCounter();
    batch->fedStamp = -1;
    batch->fedReady = false;
    batch->keptFor = 0;
    mapping.clear();
    batch->mappedCount = 0;
    for (int32_t i = 0; i < slots.size(); ++i) {
      const ExternalSlot& slot = slots[i];
      int32_t found = -1;
      for (int32_t k = 0; k < vb->getAttribInfoCount(); ++k) {
        const AttribInfo& info = vb->getAttribInfo(k);
        if (info.name.length() == slot.name.length() &&
            std::memcmp(info.name.data(), slot.name.data(), size_t(slot.name.length())) == 0) {
          found = k;
          break;
        }
      }
      if (found < 0) {
        if ((m_owner->getFlags() & IRenderer::VALIDATE) != 0) {
          throwShaderError(__FILE__, __LINE__, "Failed to associate attribute: '%s' with shader",
                           terminated(slot.name).c_str());
        }
        return 0;
      }
      mapping.push_back(found);
      batch->mappedCount = int32_t(mapping.size());
    }
  }
  return 1;
}

void RendererInternal::setAttributes(Batch* batch, const ozm_Vector<ExternalSlot>& slots, Context& ctx) {
  VertexBufferImpl* vb = batch->vbuffer.get();
  const auto& mapping = batch->attributeMapping;
  gl::Functions& gl = frameGL();
  // Without a profiler a buffer that holds its array's data is bound here;
  // with one the binding goes through its point.
  const bool profiling = ozm_profilerAttached != 0;
  if (!profiling && feedHolds(batch, vb, g_qvResourceTimeStamp)) {
    feedAsBefore(batch, gl.glBindBuffer, gl.glVertexAttribPointer);
    batch->fedReady = true;
    return;
  }
  // Made again below when every attribute turns out standard with an array.
  batch->fedStamp = -1;
  batch->fedReady = false;
  batch->keptFor = 0;
  batch->fedCount = 0;
  bool feedable = !profiling;
  uint32_t mask = 0;
  bool arrayBufferBound = false;
  for (size_t i = 0; i < mapping.size(); ++i) {
    const GLuint location = GLuint(slots[int32_t(i)].location);
    const AttribInfo& a = vb->getAttribInfo(mapping[i]);
    if (a.present) {
      GLenum type = a.standard ? GLenum(a.glType) : GLenum(a.array->getComponentType());
      GLboolean normalized = a.standard ? GL_FALSE : (a.normalized ? GL_TRUE : GL_FALSE);
      if (a.standardType == ATTRIB_NORMAL || a.standardType == ATTRIB_COLOR) normalized = GL_TRUE;
      mask |= 1u << location;
      if (a.standard) {
        const uint32_t buffer = profiling ? 0 : vb->uploadedGLBuffer(a.standardType, g_qvResourceTimeStamp);
        if (buffer != 0) {
          gl.glBindBuffer(GL_ARRAY_BUFFER, buffer);
        } else {
          vb->bindStandardAttribute(a.standardType);
        }
        gl.glVertexAttribPointer(location, a.componentCount, type, normalized, 0, nullptr);
        arrayBufferBound = true;
        const VertexArrayImpl* array = vb->getStandardArray(a.standardType);
        const uint32_t bound = vb->getGLBuffer(a.standardType);
        // A buffer whose upload failed is bound again (and uploaded) by the
        // next draw, not fed as it is.
        feedable = feedable && array != nullptr && bound != 0 && location < 32 && batch->fedCount < Batch::kMaxFed &&
                   vb->getUploadedVersion(a.standardType) == array->getVersion();
        if (feedable) {
          Batch::FedCall& call = batch->fed[batch->fedCount];
          call.buffer = bound;
          call.glType = uint16_t(type);
          call.location = uint8_t(location);
          call.components = uint8_t(a.componentCount);
          batch->fedNormalized[batch->fedCount] = normalized;
          batch->fedFrom[batch->fedCount] = {array, a.standardType};
          ++batch->fedCount;
        }
      } else {
        feedable = false;
        // A client-memory pointer would be read as an offset into a bound
        // buffer.
        if (arrayBufferBound) {
          gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
          arrayBufferBound = false;
        }
        gl.glVertexAttribPointer(location, a.array->getComponentCount(), type, normalized, 0, a.array->data());
      }
    } else {
      feedable = false;
      if (a.standardType == ATTRIB_COLOR) {
        if (ctx.sprite != nullptr) {
          const float alpha = ctx.sprite->getTotalAlphaFactor();
          const float colour[4] = {1.0f, 1.0f, 1.0f, float(int32_t(alpha * 255.0f) % 256) / 255.0f};
          gl.glVertexAttrib4fv(location, colour);
        } else {
          gl.glVertexAttrib4fv(location, vb->getDefaultColor());
        }
      } else if (a.standardType == ATTRIB_POINTSIZE) {
        const float size[4] = {vb->getDefaultPointSize(), 0.0f, 0.0f, 0.0f};
        gl.glVertexAttrib4fv(location, size);
      }
    }
  }
  // Nothing stays bound to GL_ARRAY_BUFFER between batches.
  if (arrayBufferBound) gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
  enableAttribArrays(mask);
  if (feedable) {
    batch->fedStamp = g_qvResourceTimeStamp;
    batch->fedReady = true;
    batch->fedVertexVersion = vb->getChangeCounter();
    batch->fedLocations = mask;
  } else {
    batch->fedCount = 0;
  }
}

bool RendererInternal::feedHolds(const Batch* batch, const VertexBufferImpl* vb, int32_t resourceStamp) {
  if (batch->fedStamp != resourceStamp || vb->getResourceStamp() != resourceStamp ||
      batch->fedVertexVersion != vb->getChangeCounter())
    return false;
  // The arrays are read only while the buffer still holds them.
  const Batch::FedSource* const end = batch->fedFrom + batch->fedCount;
  for (const Batch::FedSource* f = batch->fedFrom; f != end; ++f) {
    if (vb->getUploadedVersion(f->standardType) != f->array->getVersion()) return false;
  }
  return true;
}

void RendererInternal::enableAttribArrays(uint32_t mask) {
  gl::Functions& gl = frameGL();
  // Only the locations whose state changes, lowest first; usually none.
  uint32_t changed = mask ^ m_enabledAttribMask;
  m_enabledAttribMask = mask;
  while (changed != 0) {
    const uint32_t bit = uint32_t(std::countr_zero(changed));
    changed &= changed - 1;
    if (mask & (1u << bit)) {
      gl.glEnableVertexAttribArray(bit);
    } else {
      gl.glDisableVertexAttribArray(bit);
    }
  }
}

}  // namespace qv
