// The internal renderer's draw calls: an index buffer's strips or lists
// drawn from a GL element buffer or from client memory, counted, and cut
// to a number of primitives per call when the draw settings ask for it.
#include <algorithm>
#include <cstdint>

#include "ozm_Profiler.h"
#include "qv_GL.h"
#include "qv_IndexBuffer.h"
#include "renderer/qv_RendererInternal.h"

namespace qv {

namespace {

GLenum listMode(int32_t primitiveType) {
  if (primitiveType == IndexBufferImpl::TRIANGLES) return GL_TRIANGLES;
  if (primitiveType == IndexBufferImpl::LINES) return GL_LINES;
  return GL_POINTS;
}

int32_t perPrimitive(int32_t primitiveType) {
  if (primitiveType == IndexBufferImpl::TRIANGLES) return 3;
  if (primitiveType == IndexBufferImpl::LINES) return 2;
  return 1;
}

}  // namespace

void RendererInternal::drawIndexBuffer(IndexBufferImpl* ib) {
  OZM_PROFILE_POINT("qv.drawIndexBuffer");
  countAndDraw(ib);
}

void RendererInternal::countAndDraw(IndexBufferImpl* ib) {
  ++drawCount;
  if (!enableDrawCalls) return;
  drawIndexBufferUpTo(ib, limitPrimitiveCountInEachGLDrawCall, limitPrimitiveCountValue);
}

void RendererInternal::drawIndexBufferUpTo(IndexBufferImpl* ib, bool limited, int32_t limit) {
  gl::Functions& gl = frameGL();
  const uint16_t* data = ib->getStorage().data();
  const int32_t type = ib->getPrimitiveType();
  const int32_t strips = ib->getStripCount();
  // A limited draw cuts the primitive count, so it always reads the indices
  // from client memory.
  const bool hardware = !limited && useHardwareIndices && data != nullptr;
  auto primitives = [&](int32_t count) { return limited ? std::min(count, limit) : count; };
  auto stripIndices = [&](int32_t count) {
    return limited ? int32_t(std::min<int64_t>(count, int64_t(3) * limit)) : count;
  };
  // Client-memory pointers would be read as offsets into an element buffer
  // left bound by an earlier hardware-index draw. A limited draw unbinds it
  // once up front, an unlimited one where it draws from client memory.
  if (limited) unbindElementBuffer();
  auto useClientIndices = [&]() {
    if (!limited) unbindElementBuffer();
  };
  auto bindHardwareIndices = [&]() {
    ib->bind();
    m_elementBufferUnbound = false;
  };
  switch (ib->getLayout()) {
    case IndexBufferImpl::LAYOUT_IMPLICIT_STRIPS: {
      const GLenum mode = type == IndexBufferImpl::TRIANGLES ? GL_TRIANGLE_STRIP
                          : type == IndexBufferImpl::LINES   ? GL_LINE_STRIP
                                                             : GL_POINTS;
      int32_t start = ib->getFirstIndex();
      for (int32_t i = 0; i < strips; ++i) {
        gl.glDrawArrays(mode, start, stripIndices(data[i]));
        start += data[i];
      }
      break;
    }
    case IndexBufferImpl::LAYOUT_LINE_STRIPS: {
      const GLenum mode = type == IndexBufferImpl::TRIANGLES ? GL_TRIANGLE_STRIP : GL_LINE_STRIP;
      useClientIndices();
      const uint16_t* indices = data + strips;
      int32_t offset = ib->getFirstIndex();
      for (int32_t i = 0; i < strips; ++i) {
        gl.glDrawElements(mode, stripIndices(data[i]), GL_UNSIGNED_SHORT, indices + offset);
        offset += data[i];
      }
      break;
    }
    case IndexBufferImpl::LAYOUT_LIST: {
      const GLenum mode = listMode(type);
      const GLsizei count = primitives(ib->getPrimitiveCount()) * perPrimitive(type);
      if (hardware) {
        bindHardwareIndices();
        gl.glDrawElements(mode, count, GL_UNSIGNED_SHORT, nullptr);
      } else {
        useClientIndices();
        if (data != nullptr) {
          gl.glDrawElements(mode, count, GL_UNSIGNED_SHORT, data);
        } else {
          gl.glDrawArrays(mode, ib->getFirstIndex(), count);
        }
      }
      break;
    }
    case IndexBufferImpl::LAYOUT_TRIANGLE_LIST: {
      const GLsizei count = primitives(ib->getPrimitiveCount()) * 3;
      if (hardware) {
        bindHardwareIndices();
        gl.glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_SHORT, nullptr);
      } else {
        useClientIndices();
        gl.glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_SHORT, data);
      }
      break;
    }
    case IndexBufferImpl::LAYOUT_STITCHED_STRIP: {
      // The stitched sequence holds the joining triangles too: counting only
      // the strips' own primitives would cut off every strip after the first.
      const GLsizei count = primitives(ib->getDrawnPrimitiveCount()) + 2;
      if (hardware) {
        bindHardwareIndices();
        gl.glDrawElements(GL_TRIANGLE_STRIP, count, GL_UNSIGNED_SHORT, nullptr);
      } else {
        useClientIndices();
        gl.glDrawElements(GL_TRIANGLE_STRIP, count, GL_UNSIGNED_SHORT, data + strips);
      }
      break;
    }
    default: break;
  }
}

}  // namespace qv
