// The OpenGL ES 2.0 half of the renderer: the frame path over a scene
// cache, the GL state cache that skips redundant calls, draw calls, shader
// programs with the program-binary cache, uniforms and vertex attributes.
// One per RendererImpl, owned by it; GL thread only. Defined in
// qv_RendererInternal.cpp and, one file per step, qv_RendererFrame,
// qv_RendererState, qv_RendererPrograms, qv_RendererUniforms,
// qv_RendererAttributes, qv_RendererDraws and qv_RendererTextures, which
// share qv_RendererShared.h.
#pragma once

#include <cstdint>
#include <vector>

#include "images/qv_TextureUpload.h"
#include "ozm_Vector.h"
#include "pl_Threads.h"
#include "qv_Exterior.h"
#include "qv_Fog.h"
#include "qv_IndexBuffer.h"
#include "qv_Light.h"
#include "qv_Material.h"
#include "qv_ShaderProgram.h"
#include "qv_Texture2D.h"
#include "qv_VertexBuffer.h"
#include "qv_ViewportCleaner.h"
#include "renderer/qv_EmulationShader.h"
#include "renderer/qv_SceneCache.h"
#include "renderer/qv_ShaderCache.h"

namespace qv {

class BillboardImpl;
class CameraImpl;
class RendererImpl;
class SceneImpl;
class TextureImpl;

// The light set of one batch.
struct Lights {
  enum : int32_t { MAX = 8 };
  LightImpl* lights[MAX] = {};
  MatrixBase transforms[MAX];
  // Eye-space positions computed by the uniform step for this draw context;
  // bit n of positionMask marks entry n valid.
  float positionCache[MAX][4] = {};
  int32_t positionMask = 0;
  // Ambient, directional, omni, spot.
  int32_t modeCounts[4] = {};
  int32_t total = 0;

  // Empty again. The transforms and cached positions are read only for the
  // entries that total and positionMask mark, so they are left as they are
  // rather than rewritten: every frame gathers its lights at least once.
  void clear() {
    for (LightImpl*& light : lights) light = nullptr;
    positionMask = 0;
    for (int32_t& count : modeCounts) count = 0;
    total = 0;
  }
};

// What the uniform and attribute steps read of the batch being drawn.
struct Context {
  RendererImpl* renderer = nullptr;
  SceneNodeImpl* node = nullptr;
  VertexBufferImpl* vbuffer = nullptr;
  Lights* lights = nullptr;
  Texture2DImpl* textures[8] = {};
  TransformBlock* transform = nullptr;
  MaterialImpl* material = nullptr;
  FogImpl* fog = nullptr;
  float alphaThreshold = 0.0f;
  // The batch's node when it is a sprite: its crop, scaled flag and image
  // place and size the shared quad.
  BillboardImpl* sprite = nullptr;
  ViewportCleanerImpl* background = nullptr;
  float backgroundParams[4] = {};
  const com_Array<boost::intrusive_ptr<MatrixImpl>>* bones = nullptr;
  int32_t influenceCount = 0;
};

struct ShaderCacheEntry {
  uint32_t key;
  // Not owning: the program's destructor removes the entry.
  ShaderProgramImpl* program;
};

// Where a frame's kept records (see SceneCache::KeptDraw) take their
// matrices from before they are handed to GL: the records as they stand,
// their nodes, or their batches.
enum class KeptMatrices : uint8_t { Current, FromNodes, FromBatches };

// System uniform ids (qv_ModelViewProjectionMatrix .. qv_texUnit1); 0 for
// any other name.
int32_t findSystemUniform(const char* name);

class RendererInternal {
 public:
  // Draws since the last platform-target bind; incremented also while
  // draw calls are switched off. The statistics record's first field.
  int32_t drawCount = 0;

  explicit RendererInternal(RendererImpl* owner);
  ~RendererInternal();
  RendererInternal(const RendererInternal&) = delete;
  RendererInternal& operator=(const RendererInternal&) = delete;

  void render(SceneImpl* world);
  void render(SceneNodeImpl* node, const MatrixBase* transform);
  void render(VertexBufferImpl* vb, IndexBufferImpl* ib, ExteriorImpl* app, const MatrixBase* transform, int32_t scope);
  // The frame path common to worlds and nodes.
  void render(SceneCache& cache, CameraImpl* camera);
  // Prepares a batch's state; false stops the frame.
  bool applyBatch(Batch* batch, Context& ctx);
  void GetLights(Lights& lights, int32_t scope, SceneCache& cache);
  void GetImmediateLights(Lights& lights, int32_t scope);

  void clear(ViewportCleanerImpl* background);
  // Clears with the background's values and draws its image, if any, as
  // tiles over the viewport.
  void renderBackground(ViewportCleanerImpl* background);
  // Forgets the GL state cache; with true also disables the attribute
  // arrays 0 .. max-1.
  void reset_cache(bool disableArrays);
  void resetDevice();
  void invalidateResources(bool deleteOld);

  // Textures. applyTexture binds a texture (null: none) to sampler unit
  // 0..7 through the state cache, uploading its image when needed, and
  // returns the GL texture name now on the unit (0: none). While textures
  // are switched off the default texture stands in for every texture. A
  // unit outside 0..7 is refused with type 11 (a program with more
  // samplers than the renderer has units).
  uint32_t applyTexture(int32_t unit, TextureImpl* texture);
  // See qv_TextureUpload.h; these add the device's settings.
  void applyImage(ImageBaseImpl* image);
  uint32_t bindTexture(TextureImpl* texture);
  void uploadTextureBitmap(GLenum target, BitmapImpl* bitmap);
  void deleteTexture(ImageBaseImpl& image);
  TextureDevice textureDevice() const;

  void applyCompositingMode(CompositingModeImpl* mode);
  void applyPolygonMode(PolygonSettingsImpl* mode);
  // Counts the draw and draws (what the draw settings allow), under its
  // profiler point.
  void drawIndexBuffer(IndexBufferImpl* ib);

  int32_t getShaderProgram(ShaderProgramImpl* program);
  int32_t applyShaderAppearance(Batch* batch, ExteriorImpl* app, Context& ctx);
  void applyUniforms(ExteriorImpl* app, ShaderProgramImpl* program, Context& ctx);
  void updateUniformDynamicBindings(UniformData* uniform, ExteriorImpl* app, Context& ctx);
  int32_t applyAttributeState(Batch* batch, ShaderProgramImpl* program, Context& ctx);

  // The generated program for an appearance (null for the background),
  // an emulation mode, the context's textures and light set (null for
  // none): from the cache, else built and cached, not linked yet.
  boost::intrusive_ptr<ShaderProgramImpl> getEmulationShaderProgram(const ExteriorImpl* app, int32_t mode,
                                                                    Texture2DImpl* const textures[8],
                                                                    const Lights* lights);
  // The key of that program.
  uint32_t calcShaderHash(const ExteriorImpl* app, int32_t mode, Texture2DImpl* const textures[8],
                          const Lights* lights) const;
  // Gives an appearance without a program of its own the generated one
  // fitting this batch, replacing one generated for other settings.
  void prepareEmulationProgram(Batch* batch, Context& ctx);
  // How many generated programs were built (not found in the cache).
  int32_t emulationProgramsBuilt() const { return m_emulationProgramsBuilt; }

  // Fixed-pipeline program cache (filled by the emulation-shader builder).
  ShaderProgramImpl* findCachedProgram(uint32_t key);
  void insertCachedProgram(uint32_t key, ShaderProgramImpl* program);
  static void removeShaderProgramFromCache(ShaderProgramImpl* program);

  int32_t getShaderProgramCacheData(m3g_MemBuffer<uint8_t>* buffer);
  void setShaderProgramCacheData(const m3g_MemBuffer<uint8_t>* buffer);
  bool shaderCacheUpdated() const { return m_shaderCache.isUpdated(); }
  ShaderCache& shaderCache() { return m_shaderCache; }

  bool useHardwareIndices = true;
  bool enableDrawCalls = true;
  bool enableBatchSort = true;
  bool enableTextures = true;
  bool limitPrimitiveCountInEachGLDrawCall = false;
  int32_t limitPrimitiveCountValue = 10;

 private:
  void resetStateCache();
  gl::Functions& frameGL() const { return *m_frameGL; }
  void disableAllAttribArrays();
  void unbindElementBuffer();
  // drawIndexBuffer without the point.
  void countAndDraw(IndexBufferImpl* ib);
  // countAndDraw of the one strip over consecutive vertices that the walk
  // read from the batch's present index buffer (see readBuffers); false,
  // with nothing counted or drawn, when the buffer is not one such strip or
  // draw calls are cut.
  bool drawReadStrip(const Batch& batch) {
    if (batch.stripLength < 0 || limitPrimitiveCountInEachGLDrawCall) return false;
    ++drawCount;
    if (enableDrawCalls) frameGL().glDrawArrays(GLenum(batch.stripMode), batch.stripFirst, batch.stripLength);
    return true;
  }
  // Draws with at most `limit` primitives per GL call (3 * limit indices of
  // a strip) when limited, else all of them.
  void drawIndexBufferUpTo(IndexBufferImpl* ib, bool limited, int32_t limit);
  // applyAttributeState's steps: the batch's mapping from program
  // attributes to vertex-buffer records, made again when the program's link,
  // the number of its attributes or the buffer's records changed (0: an
  // attribute the buffer does not have); then the GL calls that feed the
  // attributes, without a profiler point.
  int32_t mapAttributes(Batch* batch, ShaderProgramImpl* program);
  void setAttributes(Batch* batch, const ozm_Vector<ExternalSlot>& slots, Context& ctx);
  // Whether the batch's `fed` calls still hold for the buffer: made in GL
  // generation `resourceStamp` (the buffer's too) for its present change
  // counter, and every array they come from still uploaded as it is.
  static bool feedHolds(const Batch* batch, const VertexBufferImpl* vb, int32_t resourceStamp);
  // Issues the batch's `fed` calls, which its caller found still hold
  // (inline, in qv_RendererShared.h).
  void feedAsBefore(Batch* batch, decltype(gl::Functions::glBindBuffer) bindBuffer,
                    decltype(gl::Functions::glVertexAttribPointer) attribPointer);
  // Reads what the drawing walk takes from a batch's buffers (both
  // present) into the batch, and whether its `fed` calls still hold; true
  // when anything read differs from what the batch held (or the feed does
  // not hold).
  static bool readBuffers(Batch* b, VertexBufferImpl* vb, IndexBufferImpl* ib, int32_t resourceStamp);
  // What the drawing walk of a frame carries from batch to batch.
  struct FrameWalk {
    explicit FrameWalk(Lights& frameLights) : lights(frameLights) {}
    SceneCache* cache = nullptr;
    // Lights from the scene cache (a world or node) or the renderer's own.
    bool world = true;
    bool validating = false;
    // The renderer's m_frameLights.
    Lights& lights;
    Context ctx;
    int32_t lightScope = 0;
    bool lightsGathered = false;
    // The appearance whose state the last batch set up in full, while the
    // batches after it use it too: nothing runs between two batches of a
    // frame, so its compositing and polygon modes, program, uniform mapping
    // and the context's material, fog, textures and bones are what those
    // steps would set again. Only for a program of the appearance's own (a
    // generated one follows the batch's lights) and a batch that is not a
    // sprite (a sprite shows its own texture); validation runs for every
    // batch. With its program, and the location of its one uniform when
    // that is the model-view-projection matrix (-1 otherwise).
    const ExteriorImpl* applied = nullptr;
    ShaderProgramImpl* appliedProgram = nullptr;
    GLint appliedMvpOnly = -1;
    // The program's serial, link stamp and attribute count, which a
    // batch's attribute mapping was made for when they equal its own.
    uint32_t appliedSerial = 0;
    int32_t appliedStamp = 0;
    int32_t appliedAttributes = 0;
    // The applied program's serial when a batch of the run may be drawn by
    // its kept calls (see Batch::keptFor): the program takes only the
    // model-view-projection matrix, draw calls are on and not cut; else 0.
    uint32_t appliedKey = 0;
  };
  // The context's node, vertex buffer and matrices of the batch.
  static void fillContext(Batch* batch, Context& ctx) {
    ctx.node = batch->node.get();
    ctx.vbuffer = batch->vbuffer.get();
    ctx.transform = &batch->transform;
  }
  // The batch's lights when its scope differs from the last batch's.
  void gatherLights(int32_t scope, FrameWalk& walk);
  // A batch through every step (false stops the frame). Without points
  // (every point exists and no profiler is attached) a plain batch of one
  // implicit strip is drawn from what the walk read of its index buffer.
  bool drawInFull(Batch* batch, FrameWalk& walk, bool withPoints);
  // drawOrdered's steps: the walk over the list (matrices, buffer reads,
  // order keys) from what it takes of the camera and the list's last
  // frame, the order taken again when it no longer stands, and the drawing
  // walk, with profiler points or (drawAsApplied) without; false when a
  // batch stopped the frame.
  struct ListWalk;
  void startListWalk(SceneCache& cache, CameraImpl* camera, ListWalk& list);
  static void markWalk(SceneCache::WalkMark& mark, const ListWalk& list);
  void walkList(SceneCache& cache, ListWalk& list);
  bool takeMovedMatrices(SceneCache& cache, ListWalk& list);
  bool takeMovedIntoRecords(SceneCache& cache, ListWalk& list);
  // Takes every batch's matrix from its node where the records' were made
  // without them (see SceneCache::matricesBehind).
  static void catchUpMatrices(SceneCache& cache);
  void orderBatches(SceneCache& cache, ListWalk& list);
  bool drawBatches(SceneCache& cache, bool world, const ListWalk& list);
  // drawStateStands and recordsMatrices: see ListWalk.
  bool drawAsApplied(SceneCache& cache, FrameWalk& walk, bool drawStateStands, KeptMatrices recordsMatrices);
  // Issues the kept calls of the cache's records (see SceneCache::KeptDraw),
  // with each record's matrix as it stands, or taken again from its node or
  // its batch before it is handed over.
  void drawKept(SceneCache& cache, GLint mvpLocation, KeptMatrices recordsMatrices);
  // sameFeed: every record feeds two arrays as the first does, to the
  // locations enabled now (see SceneCache::KeptDraws::sameFeed).
  template <KeptMatrices recordsMatrices, bool sameFeed>
  void issueKept(SceneCache& cache, GLint mvpLocation);
  static void feedKeptOther(const SceneCache::KeptDraw& r, decltype(gl::Functions::glBindBuffer) bindBuffer,
                            decltype(gl::Functions::glVertexAttribPointer) attribPointer);
  // Enables the attribute arrays of the mask's locations and disables the
  // others that were enabled.
  void enableAttribArrays(uint32_t mask);
  void sendSystemUniform(int32_t id, const ExternalSlot& slot, Context& ctx, int32_t& textureUnit);
  // The texture over a sprite's image that unit 0 samples, made on first
  // use and kept in the sprite (remade when the image was replaced).
  Texture2DImpl* spriteTexture(BillboardImpl* sprite);
  void drawOrdered(SceneCache& cache, CameraImpl* camera, bool world);
  // The state steps' GL setters: each issues its call only when the value
  // differs from the one it last set (or that one is unknown).
  void setDepthFunc(GLenum function);
  void setDepthMask(bool write);
  void setColorMask(bool red, bool green, bool blue, bool alpha);
  // GL_BLEND, GL_STENCIL_TEST, GL_POLYGON_OFFSET_FILL or GL_CULL_FACE.
  void setCapability(GLenum capability, bool enabled);
  void setCullFace(GLenum face);
  void setFrontFace(GLenum winding);

  // Identity of an applied state object and its parts: serial numbers
  // (0 for none) and revisions. An address would name a freed object's
  // successor as well, and a revision counts from 0 in every object.
  struct AppliedCompositing {
    bool known = false;
    uint32_t serial = 0;
    int32_t revision = -1;
    uint32_t blenderSerial = 0;
    int32_t blenderRevision = -1;
    uint32_t stencilSerial = 0;
    int32_t stencilRevision = -1;
  };
  struct AppliedPolygon {
    bool known = false;
    uint32_t serial = 0;
    int32_t revision = -1;
  };

  RendererImpl* m_owner;
  // The GL table the steps of a frame call through, taken where a frame
  // starts: by every state-cache reset (each bind, clear and node frame
  // begins with one) and by an immediate draw. Tables are installed
  // between frames, never within one, and the steps would otherwise each
  // call into the GL layer to find it.
  gl::Functions* m_frameGL = nullptr;
  // GL state cache. The active texture unit, -1 when unknown.
  int32_t m_activeTexture = -1;
  // Per unit the serial of the texture bound (kUnknownTexture: unknown,
  // 0: none). Serials, unlike addresses, are never reused, so a texture
  // made where a freed one stood is never taken for it.
  static constexpr int64_t kUnknownTexture = -1;
  int64_t m_boundTextures[8];
  AppliedCompositing m_lastCompositing;
  AppliedPolygon m_lastPolygon;
  // The values behind the setters above (0 or -1: unknown). The clear sets
  // the frame's defaults and the first batch's modes usually repeat most
  // of them.
  struct AppliedValues {
    GLenum depthFunc = 0;
    int8_t depthMask = -1;
    // Bits 0..3: red, green, blue, alpha.
    int8_t colorMask = -1;
    int8_t blend = -1;
    int8_t stencilTest = -1;
    int8_t polygonOffsetFill = -1;
    int8_t cullFaceEnabled = -1;
    GLenum cullFace = 0;
    GLenum frontFace = 0;
  };
  AppliedValues m_values;
  uint32_t m_enabledAttribMask = 0;
  // The program made current by the last glUseProgram, -1 when unknown:
  // one program usually serves many batches in a row.
  int32_t m_currentProgram = -1;
  // Whether GL_ELEMENT_ARRAY_BUFFER is known to have nothing bound, so a
  // draw from client-memory indices need not unbind it again.
  bool m_elementBufferUnbound = false;

  // The light set of the frame being drawn, kept from frame to frame
  // rather than made for each: its eight matrices would be set to the
  // identity every frame, and the frame gathers its lights before any step
  // reads them (see Lights::clear). Frames do not nest.
  Lights m_frameLights;
  // Drawn for background images; made on first use.
  Batch m_backgroundBatch;
  // Whether a batch was drawn with every profiler point of the frame path,
  // so that all of them exist. The points are the process's, so is this.
  static inline bool m_batchPointsMade = false;
  bool m_bonesClampLogged = false;
  bool m_tileCapLogged = false;
  int32_t m_emulationProgramsBuilt = 0;

  // 1 x 1 opaque white RGBA, standing in for every texture while textures
  // are switched off. Made by the constructor, released first by the
  // destructor.
  boost::intrusive_ptr<Texture2DImpl> m_defaultTexture;
  std::vector<ShaderCacheEntry> m_programCache;
  ShaderCache m_shaderCache;
};

}  // namespace qv
