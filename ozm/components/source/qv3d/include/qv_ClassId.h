// Class ids of the engine objects, and the class test.
//
// An id is (bit mask of the abstract bases << 16) | concrete id. The
// concrete id is 0 for the abstract bases and for the classes that have a
// base bit of their own (mesh, group, index buffer, appearance, raster text).
#pragma once

#include <cstdint>

namespace qv {

enum : int32_t {
  // Abstract bases (and the classes instantiated under a base's id).
  O3D_QVBase = 0x00010000,
  O3D_Transformable = 0x00030000,
  O3D_SceneNode = 0x00070000,
  O3D_Mesh = 0x000F0000,
  O3D_Set = 0x00170000,
  O3D_IndexBuffer = 0x00210000,
  O3D_Exterior = 0x00410000,
  O3D_Texture = 0x00830000,
  O3D_ImageBase = 0x01010000,
  O3D_Shader = 0x02010000,
  O3D_RasterText = 0x04070000,

  // Concrete classes. Concrete ids 3, 0x14 and 0x17 belong to no class.
  O3D_Animator = 0x00010001,
  O3D_AnimationTrack = 0x00010002,
  O3D_ViewportCleaner = 0x00010004,
  O3D_Blender = 0x00010005,
  O3D_Camera = 0x00070006,
  O3D_CompositingMode = 0x00010007,
  O3D_Fog = 0x00010008,
  O3D_FragmentShader = 0x02010009,
  O3D_Bitmap = 0x0101000A,
  O3D_ImageCube = 0x0101000B,
  O3D_KeyframeChain = 0x0001000C,
  O3D_Light = 0x0007000D,
  O3D_Material = 0x0001000E,
  O3D_MorphingMesh = 0x000F000F,
  O3D_PointSpriteMode = 0x00010010,
  O3D_PolygonSettings = 0x00010011,
  O3D_RenderPass = 0x00010012,
  O3D_RenderTarget = 0x00010013,
  O3D_ShaderUniforms = 0x00010015,
  O3D_ShaderProgram = 0x00010016,
  O3D_SkinnedMesh = 0x000F0018,
  O3D_Billboard = 0x00070019,
  // Carries the transformable and scene-node bits although the stencil
  // derives directly from the object base: never cast an object to a scene
  // node on the strength of its bits alone when it may be a stencil.
  O3D_Stencil = 0x0007001A,
  O3D_Texture2D = 0x0083001B,
  // The pool game's cube-map texture (its own engine class).
  O3D_TextureCube = 0x0083001C,
  O3D_TriangleStripArray = 0x0021001D,
  O3D_VertexArray = 0x0001001E,
  // Also the id of the morph vertex buffer, which reports its base's id.
  O3D_VertexBuffer = 0x0001001F,
  O3D_VertexShader = 0x02010020,
  O3D_Scene = 0x00170021,
  O3D_TextureCombiner = 0x00010022,
  O3D_RasterFont = 0x00010023,
};

// Whether an object of class id `id` is of class `classId` or derived from
// it: its base bits contain every base bit of classId and, where classId
// names a concrete class, the concrete ids are equal. A plain AND test would
// take a morphing mesh (0x000F000F) for a camera (0x00070006).
constexpr bool isOfClass(int32_t id, int32_t classId) {
  uint32_t bases = uint32_t(classId) >> 16;
  uint32_t concrete = uint32_t(classId) & 0xFFFFu;
  return ((uint32_t(id) >> 16) & bases) == bases && (concrete == 0 || (uint32_t(id) & 0xFFFFu) == concrete);
}

}  // namespace qv
