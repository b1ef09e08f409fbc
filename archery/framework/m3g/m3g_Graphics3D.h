#pragma once

#include <cstdint>

#include "m3g/m3g_Transform.h"

class m3g_CompositingMode;
class m3g_Light;
class m3g_Texture2D;

// The one renderer of the program. This part holds what the scene objects
// take part in: the GL texture objects that textures own (a list, the
// texels held by GL, eviction of unused ones), the light table of the
// immediate-mode draws with the deferred release of lights it still
// lists, and the frame statistics that the draw calls count. Main thread
// only, like everything of the scene graph.
class m3g_Graphics3D {
 public:
  static constexpr int32_t MaxLights = 8;
  static constexpr int32_t TextureUnits = 2;
  // Textures unused for more than this many frames are given back to GL
  // once the texels held reach EvictionTexels.
  static constexpr int32_t EvictionAge = 10;
  static constexpr int32_t EvictionTexels = 0x190000;

  // The renderer; made on the first call with `create`, else null until
  // then.
  static m3g_Graphics3D* getInstance(bool create);
  // Gives every GL texture back, resets the lights and forgets the
  // renderer. Called when the application ends.
  static void shutdown();

  m3g_Graphics3D(const m3g_Graphics3D&) = delete;
  m3g_Graphics3D& operator=(const m3g_Graphics3D&) = delete;

  // Index of the light in the table, -1 when the table is full (GL has
  // eight lights; more would light nothing).
  int32_t addLight(m3g_Light* light, const m3g_Transform* transform);
  // Slot `index` (0 to 7) takes the light (not counted) and its transform
  // (the identity when either is null). A light whose release was
  // deferred is released once no slot lists it any more.
  void setLight(int32_t index, m3g_Light* light, const m3g_Transform* transform);
  void resetLights();
  bool listsLight(const m3g_Light* light) const;
  // Empties every slot naming `light`, which is being destroyed.
  void forgetLight(const m3g_Light* light);

  // Links a texture that just got a GL name at the head of the list.
  void linkTexture(m3g_Texture2D* texture);
  // Once per frame stamp: when the texels held reach EvictionTexels,
  // every texture unused for more than EvictionAge frames is deleted.
  void evictTextures();
  void deleteAllTextures();

  // All 2D drawing composites with this mode: alpha blending, no depth
  // test or write, alpha not written. Counted.
  m3g_CompositingMode* compositing2D = nullptr;
  // Counted up by each bind of a target; stamps texture use.
  int32_t frameStamp = 0;
  // Head of the textures that own a GL name, linked through their own
  // previous and next fields; not counted (a texture unlinks itself when
  // destroyed).
  m3g_Texture2D* glTextures = nullptr;
  // Sum of width x height of everything uploaded.
  int32_t texelCount = 0;
  int32_t evictionStamp = 0;

  m3g_Light* lights[MaxLights] = {};
  m3g_Transform lightTransforms[MaxLights];
  int32_t lightCount = 0;

  // What the debug overlay prints: triangles ("TRI COUNT") and GL draw
  // calls ("DIPS") of the frame, texture uploads ("T-ALLOCS") from the
  // start.
  static int32_t triangleCount;
  static int32_t drawCallCount;
  static int32_t textureUploads;
  // The texture last configured on each texture unit, so that a unit
  // whose texture did not change is not configured again. A texture
  // clears its entries when it is destroyed or loses its GL name.
  static m3g_Texture2D* lastTextureSetUp[TextureUnits];

 private:
  m3g_Graphics3D();
  ~m3g_Graphics3D();
  // Empties every slot holding `light` and releases the reference whose
  // drop was deferred.
  void dropDeferredLight(m3g_Light* light);
};
