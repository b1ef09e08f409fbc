#pragma once

#include <cstdint>

#include "m3g/m3g_Transform.h"

class m3g_Appearance;
class m3g_Background;
class m3g_Camera;
class m3g_CompositingMode;
class m3g_ImageRenderer;
class m3g_IndexBuffer;
class m3g_Light;
class m3g_Node;
class m3g_ParticlesRenderer;
class m3g_Texture2D;
class m3g_VertexBuffer;
class m3g_World;
class com_RefArray;
class mid_Image;

// The drawing surface a renderer binds: its size, its origin and clip
// rectangle in surface pixels (y down), and the marks the renderer writes
// while it is bound. Owned by the program's graphics context.
struct m3g_Surface {
  int32_t width = 0;
  int32_t height = 0;
  int32_t originX = 0;
  int32_t originY = 0;
  int32_t clipX = 0;
  int32_t clipY = 0;
  int32_t clipWidth = 0;
  int32_t clipHeight = 0;
  uint8_t bound = 0;
  // Not counted; null while no renderer holds the surface.
  void* boundBy = nullptr;
};

// The one renderer of the program: binds a surface, keeps the viewport,
// the camera and the light table, clears, draws primitives, nodes and
// worlds with OpenGL ES 1, owns the GL texture objects that textures
// create (a list, the texels held by GL, eviction of unused ones) and the
// frame statistics that the draw calls count. Every operation that draws
// or changes GL state flushes the 2D batch first, so that 2D and 3D
// drawing keep their order. Main thread only, like everything of the
// scene graph.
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

  // Render modes, read by the world and the queue.
  static constexpr int32_t DrawingWorld = 0;
  static constexpr int32_t DrawingNode = 1;
  static constexpr int32_t DrawingPrimitive = 2;
  // Depth test, dither and multisampling.
  static constexpr int32_t BindHints = 278;

  // Nothing when bound already. A null surface raises NullPointer, one
  // larger than the GL target limit IllegalArgument, a platform failure
  // OutOfMemory; the renderer stays unbound in all three cases.
  void bindTarget(m3g_Surface* surface);
  void bindTargetAndFlush(m3g_Surface* surface);
  // Flushes GL, gives unused textures back and unbinds; nothing when
  // unbound. The buffer swap belongs to the application loop.
  void release();
  bool isBound() const { return bound != 0; }
  // In target pixels; x and y are offset by the surface origin.
  void setViewport(int32_t x, int32_t y, int32_t width, int32_t height);
  int32_t getTargetClipX() const;
  int32_t getTargetClipY() const;
  int32_t getTargetClipWidth() const;
  int32_t getTargetClipHeight() const;
  // The GL row (from the bottom) of a rectangle's top y and its height.
  int32_t toGLRow(int32_t y, int32_t height) const;

  // The view matrix becomes the inverse of `transform` (the identity
  // without one). A singular transform raises ArithmeticException,
  // returns 0 and keeps the previous camera. The camera is not counted.
  int32_t setCamera(m3g_Camera* camera, const m3g_Transform* transform);
  m3g_Camera* getCamera() const { return camera; }
  // The camera's projection into GL's projection matrix; the model-view
  // matrix stays selected.
  static void setProjection(const m3g_Camera* camera);
  // Lights of the table whose scope meets `scope` become GL lights 0 up,
  // the rest of GL's lights are switched off.
  void setupLights(int32_t scope);

  // Clears the viewport with the background (colour and depth to zero
  // without one) by drawing one quad.
  void clear(m3g_Background* background);
  static void clearQuad(bool colorClear, bool depthClear, int32_t r, int32_t g, int32_t b, int32_t a);

  // One primitive, placed by `transform` (none: the camera space).
  void render(m3g_VertexBuffer* vertices, m3g_IndexBuffer* triangles, m3g_Appearance* appearance,
              m3g_Transform* transform, int32_t scope);
  // A node as if it were the root, placed by `transform`, lit by the
  // light table.
  void render(m3g_Node* node, m3g_Transform* transform);
  // A world with its active camera, background and lights. A world
  // without an active camera is not drawn.
  void render(m3g_World* world);

  // Draws what the 2D batch holds.
  void flush();

  // 2D, through the batch. A sprite in scene units placed by `transform`
  // with the current camera; u, v, uWidth, vHeight are texture
  // coordinates.
  void drawImage(m3g_Appearance* appearance, float u, float v, float uWidth, float vHeight, float x, float y,
                 float width, float height, float z, int32_t color, const m3g_Transform& transform);
  // A sprite in target pixels; z in device coordinates.
  void drawImageRegion(m3g_Appearance* appearance, float u, float v, float uWidth, float vHeight, float x, float y,
                       float width, float height, float z, int32_t color);
  void drawLine(float x1, float y1, float x2, float y2, int32_t color);
  // The source region (image pixels) of a tiled image, drawn with the tile
  // of `tiles` that holds it whole: the image's own tiles or copies of them
  // in the same order (a raster font keeps copies that blend). Without
  // `blend` the tile is queued with the 2D compositing mode instead of its
  // own. Transformed: a sprite in scene units placed by `transform` (the
  // identity when null) with the current camera; else in target pixels. A
  // region that crosses a tile border, a size below 0.1 or a missing tile
  // draws nothing.
  void drawImageTile(com_RefArray* tiles, const mid_Image* image, float sx, float sy, float sw, float sh, float dx,
                     float dy, float dw, float dh, bool transformed, int32_t color, const m3g_Transform* transform,
                     bool blend);
  // Size of the bound target (0 unbound).
  int32_t targetWidth() const;
  int32_t targetHeight() const;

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

  uint8_t bound = 0;
  // The image format a background image must have to be accepted.
  int32_t targetPixelFormat = 105;
  m3g_Surface* target = nullptr;
  int32_t viewportX = 0;
  int32_t viewportY = 0;
  int32_t viewportWidth = 1;
  int32_t viewportHeight = 1;
  uint8_t viewportVisible = 1;
  // 16.16; given to glDepthRangex before every drawing.
  int32_t depthNear = 0;
  int32_t depthFar = 0x10000;
  // Not counted.
  m3g_Camera* camera = nullptr;
  // The view matrix: the inverse of the camera's world transform.
  m3g_Transform cameraTransform;
  // The latest inverse setCamera made and the elements it was made from:
  // the inverse is a function of those elements alone, and a camera that
  // stands still is asked for it every frame. Unused until inverseKept.
  bool inverseKept = false;
  float invertedFrom[16] = {};
  m3g_Transform keptInverse;
  // Milliseconds of the last bind and the last release.
  int64_t frameStartTime = 0;
  int64_t frameEndTime = 0;
  // Set by the debug tools around a traced frame.
  uint8_t traceFrame = 0;

  // The quads of every particle system. Counted.
  m3g_ParticlesRenderer* particleRenderer = nullptr;
  // The 2D batch. Counted.
  m3g_ImageRenderer* imageRenderer = nullptr;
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
