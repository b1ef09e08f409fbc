// Stencil state that, held by a compositing mode, turns the stencil test
// on with separate front and back settings (GL enumerants).
#pragma once

#include <cstdint>

#include "qv_QVBase.h"

namespace qv {

class StencilImpl : public QVBaseImpl {
 public:
  struct Face {
    uint32_t writeMask = 0xFFFFFFFFu;
    int32_t function = 0x0207;  // ALWAYS
    uint32_t functionMask = 0xFFFFFFFFu;
    int32_t reference = 0;
    int32_t stencilFail = 0x1E00;  // KEEP
    int32_t depthFail = 0x1E00;
    int32_t depthPass = 0x1E00;
  };
  enum FaceIndex : int32_t { FRONT = 0, BACK = 1 };

  StencilImpl() = default;
  // Its bits include the scene-node bits although it is no scene node.
  int32_t getO3DType() const override { return O3D_Stencil; }

  const Face& getFace(int32_t face) const { return m_faces[face == BACK ? 1 : 0]; }
  Face& face(int32_t face) { return m_faces[face == BACK ? 1 : 0]; }

 private:
  Face m_faces[2];
};

}  // namespace qv
