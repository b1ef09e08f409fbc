// The ribbon that follows the ball after a kick: one mesh whose triangle
// list grows by one segment per added point, faded by its own shader from
// the newest point back and coloured across its width from the first row
// of a texture. Used on the GL thread only.
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <cstdint>

#include "qv_CompositingMode.h"
#include "qv_Exterior.h"
#include "qv_ImageBase.h"
#include "qv_IndexBuffer.h"
#include "qv_Mesh.h"
#include "qv_ShaderUniforms.h"
#include "qv_VertexArray.h"
#include "qv_VertexBuffer.h"

// Point k owns vertices 2k (half the width to one side, texture coordinate
// (0, k)) and 2k + 1 (the other side, (1, k)). The owner uses the fields
// directly: it adds m_mesh to its scene, sets "uVisibleSegmentCnt" and
// resets the trail by zeroing m_vertexCount and m_indices and resetting
// m_indexBuffer to 341 triangles of m_indices.
class MotionTrail {
 public:
  static constexpr int32_t kMaxVertices = 1024;
  static constexpr int32_t kIndexCapacity = 2046;

  // Loads the ribbon's colour profile from the image at `path`.
  explicit MotionTrail(const char* path);
  // Takes the colour profile from an image already in memory.
  explicit MotionTrail(const boost::intrusive_ptr<qv::ImageBaseImpl>& image);

  // Appends a point (x, y, z) of the given width; `direction` (three
  // floats) points across the ribbon. Once 512 points are stored, further
  // points write no vertex (the arrays are full) but still count in
  // "uVerticesCnt", so the fade keeps following the newest point.
  void updateVertices(float x, float y, float z, float width, const float* direction);
  // Appends the triangles of the newest segment; call after each
  // updateVertices. Stops after 171 segments.
  void updateIndexes();

  int32_t m_vertexCount = 0;
  boost::intrusive_ptr<qv::MeshImpl> m_mesh;
  int32_t m_indices[kIndexCapacity] = {};
  boost::intrusive_ptr<qv::VertexArrayImpl> m_positions;
  boost::intrusive_ptr<qv::VertexArrayImpl> m_texCoords;
  boost::intrusive_ptr<qv::VertexBufferImpl> m_vertexBuffer;
  boost::intrusive_ptr<qv::IndexBufferImpl> m_indexBuffer;
  int32_t m_verticesCntUniform = 0;
  int32_t m_visibleSegmentCntUniform = 0;
  int32_t m_transparencyUniform = 0;
  int32_t m_textureUniform = 0;
  boost::intrusive_ptr<qv::ShaderUniformsImpl> m_uniforms;

  // Points added since the last updateVertices with an empty trail; may
  // exceed the 512 the arrays hold.
  int32_t addedPoints() const { return m_addedPoints; }

 private:
  int32_t m_addedPoints = 0;
};
