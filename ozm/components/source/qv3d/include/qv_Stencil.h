// Stencil state that, held by a compositing mode, turns the stencil test
// on with separate front and back settings (GL enumerants).
#pragma once

#include <cstdint>

#include "qv_MemoryObject.h"
#include "qv_QVBase.h"

namespace qv {

struct IStencil {
  enum : int32_t {
    FRONT = 0x0404,
    BACK = 0x0405,
    NEVER = 0x0200,
    ALWAYS = 0x0207,
    ZERO = 0,
    INVERT = 0x150A,
    KEEP = 0x1E00,
    DECR = 0x1E03,
    INCR_WRAP = 0x8507,
    DECR_WRAP = 0x8508,
  };
};

class StencilImpl : public QVBaseImpl {
 public:
  struct Face {
    uint32_t writeMask = 0xFFFFFFFFu;
    int32_t function = IStencil::ALWAYS;
    uint32_t functionMask = 0xFFFFFFFFu;
    int32_t reference = 0;
    int32_t stencilFail = IStencil::KEEP;
    int32_t depthFail = IStencil::KEEP;
    int32_t depthPass = IStencil::KEEP;
  };
  enum FaceIndex : int32_t { FRONT = 0, BACK = 1 };

  StencilImpl();
  // Its bits include the scene-node bits although it is no scene node.
  int32_t getO3DType() const override { return O3D_Stencil; }

  // Faces are IStencil::FRONT or IStencil::BACK; a face value with a bit
  // outside the two is type 2; a value within their bits that is neither
  // (0, 1, 4, 5, 0x400, 0x401) changes nothing.
  void setStencilWriteMask(int32_t face, uint32_t mask);
  // The function must be NEVER..ALWAYS, else type 2.
  void setStencilFunc(int32_t face, int32_t function, int32_t reference, uint32_t mask);
  // Each operation must pass isOperator, else type 2 and nothing changes.
  void setStencilOps(int32_t face, int32_t stencilFail, int32_t depthFail, int32_t depthPass);
  // FRONT or BACK, else type 2.
  uint32_t getStencilWriteMask(int32_t face) const;
  // Function, reference, mask, stencil-fail, depth-fail and depth-pass of
  // the face; a buffer shorter than 6 is type 3.
  void getStencil(int32_t face, m3g_MemBuffer<int32_t>& funcRefMaskOps) const;
  static bool isOperator(int32_t value);

  // By face index (FRONT = 0, BACK = 1), for the renderer.
  const Face& getFace(int32_t face) const { return m_faces[face == BACK ? 1 : 0]; }
  Face& face(int32_t face) {
    ++m_changeCounter;
    return m_faces[face == BACK ? 1 : 0];
  }

  // See BlenderImpl: the state cache's identity and revision of this object.
  uint32_t getSerial() const { return m_serial; }
  int32_t getChangeCounter() const { return m_changeCounter; }

 private:
  // The faces a checked face value addresses.
  template <class Apply>
  void forFaces(int32_t face, Apply apply);
  const Face& checkedFace(int32_t face) const;

  Face m_faces[2];
  uint32_t m_serial;
  int32_t m_changeCounter = 0;
};

}  // namespace qv
