// What the render list needs of a node that draws submeshes. The mesh
// classes implement it beside their node base; a node of a mesh class id
// without it holds nothing drawable.
#pragma once

#include <cstdint>

namespace qv {

class ExteriorImpl;
class IndexBufferImpl;
class VertexBufferImpl;

class MeshBatchSource {
 public:
  virtual int32_t getSubmeshCount() const = 0;
  virtual ExteriorImpl* getSubmeshAppearance(int32_t index) const = 0;
  virtual IndexBufferImpl* getSubmeshIndexBuffer(int32_t index) const = 0;
  // The morphed vertex buffer when the mesh has morph targets.
  virtual VertexBufferImpl* getDrawnVertexBuffer() const = 0;
  // Brings what the draw reads up to date (morphed vertices, bone
  // matrices); called once per frame before the node's first batch is
  // drawn. 0 means the node's vertices cannot be drawn this frame.
  virtual int32_t prepareDraw() { return 1; }
  // Whether prepareDraw may do more than return 1; asked once when the
  // render list makes the node's batches, which call prepareDraw every
  // frame only when this said yes. A class that overrides prepareDraw (or
  // what it calls) overrides this too.
  virtual bool preparesDraw() const { return false; }

 protected:
  ~MeshBatchSource() = default;
};

}  // namespace qv
