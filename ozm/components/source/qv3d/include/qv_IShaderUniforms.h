// Uniform type codes of the shader-uniform interface. Uniform animation
// tracks carry one of FLOAT .. IVEC4 as their target property.
#pragma once

#include <cstdint>

namespace qv {

struct IShaderUniforms {
  enum : int32_t {
    FLOAT = 320,
    BOOL = 321,
    INT = 322,
    VEC2 = 323,
    VEC3 = 324,
    VEC4 = 325,
    BVEC2 = 326,
    BVEC3 = 327,
    BVEC4 = 328,
    IVEC2 = 329,
    IVEC3 = 330,
    IVEC4 = 331,
    MAT2 = 332,
    MAT3 = 333,
    MAT4 = 334,
  };
};

}  // namespace qv
