// The texture-combiner object a 2D texture may hold. Only its identity is
// known to the scene graph: the combining settings belong to the renderer
// and are added with it.
#pragma once

#include "qv_QVBase.h"

namespace qv {

class TextureCombinerImpl : public QVBaseImpl {
 public:
  TextureCombinerImpl() = default;
  int32_t getO3DType() const override { return O3D_TextureCombiner; }
};

}  // namespace qv
