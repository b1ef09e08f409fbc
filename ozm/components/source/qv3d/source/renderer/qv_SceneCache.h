// The render list of a node tree: one batch per drawable piece found under
// a root node, the lights found there, the frame's drawing order and the
// view and projection the batches' transforms were last computed with.
// A world owns one (installed through the render-list factory); drawing a
// node builds a temporary one. Built and used on the GL thread.
#pragma once

#include <boost/container/small_vector.hpp>
#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <vector>

#include "qv_Exterior.h"
#include "qv_IndexBuffer.h"
#include "qv_Light.h"
#include "qv_Matrix.h"
#include "qv_MeshBatchSource.h"
#include "qv_RenderList.h"
#include "qv_SceneNode.h"
#include "qv_VertexBuffer.h"

namespace qv {

class BillboardImpl;
class RasterTextImpl;
class SceneImpl;

// The matrices of one batch. The view and projection are not owned (the
// scene cache's, or the caller's for immediate geometry); the derived
// matrices are computed on first use by the uniform step, which sets their
// bits; whoever changes the model, view or projection clears the bits.
struct TransformBlock {
  enum : int32_t { MVP_VALID = 0x1, MODELVIEW_VALID = 0x4, NORMAL_VALID = 0x20, MODEL_IT_VALID = 0x40 };
  const MatrixBase* view = nullptr;
  const MatrixBase* projection = nullptr;
  int32_t validBits = 0;
  // Set with `projection` when that matrix passes projectionKeepsColumns:
  // a model matrix that only translates may then take the product's short
  // form (see takeModelViewProjection).
  bool projectionKeepsColumns = false;
  // What GL is handed for modelViewProjection (its elements, or the
  // identity's), taken where MVP_VALID is set and valid while it is: a
  // draw that only sends the matrix reads no more of the block than this.
  const float* mvpElements = nullptr;
  MatrixBase modelViewProjection;
  MatrixBase model;
  MatrixBase modelView;
  MatrixBase normalMatrix;
  MatrixBase modelInverseTranspose;
};

// One drawable piece. Holds references to its node, appearance and
// buffers, so none of them goes away while the batch exists. Its first
// cache line holds what every walk over the list reads, the second what
// drawing a batch of the last appearance reads besides, and the third
// starts with the transform's bits and matrix address: the frame reads
// three lines of a batch that nothing changed for.
struct alignas(64) Batch {
  Batch() = default;
  Batch(Batch&&) = default;
  Batch& operator=(Batch&&) = default;

  boost::intrusive_ptr<SceneNodeImpl> node;
  boost::intrusive_ptr<ExteriorImpl> appearance;
  // The node as a mesh that has something to prepare (see preparesDraw),
  // found once when the batch is made (null for a sprite and for a mesh
  // with nothing to prepare): the frame path asks it to prepare its
  // vertices every frame. Not owned: it is the node, which the batch holds.
  MeshBatchSource* source = nullptr;
  float depthKey = 1e9f;
  // The layer and blending the sort compares, taken once per sort rather
  // than at every comparison.
  int32_t sortLayer = 0;
  // transform.model was taken from the node's root-relative matrix when
  // the node's count of its recomputations was modelCount.
  uint32_t modelCount = 0;
  // The node's scope, taken for the frame, and (shown) whether the frame
  // draws the batch as far as its appearance, node and the camera's scope
  // tell.
  int32_t scope = -1;
  // Read from the batch's buffers in the walk before the frame draws (what
  // the frame does in between changes none of it), so that drawing a batch
  // reads the batch alone: whether it has both buffers (buffersRead); then
  // the vertex buffer's change counter, whether every index is below its
  // vertex count and whether `fed` can be issued as it is.
  int32_t vertexVersion = -1;
  // The GL generation and the buffer's change counter `fed` was made in
  // (-1: not made or found stale); fedReady: whether `fed` held when the
  // walk read the buffers or a draw last made or issued it.
  int32_t fedStamp = -1;
  int32_t fedVertexVersion = -1;
  bool sortBlended = false;
  // Cleared for the frame when the node could not bring its vertex data
  // up to date (a morph that failed).
  bool drawable = true;
  bool modelIsWorld = false;
  // Whether transform.model only translates (see onlyTranslates) and
  // transform.modelViewProjection, valid, was made from it by
  // translatedProduct with the cache's present view and projection: a
  // model that moved and still only translates then changes the last
  // column of each alone.
  bool translatedMvp = false;
  bool shown = false;
  bool buffersRead = false;
  // buffersRead, and the batch is not a sprite's.
  bool plain = false;
  bool indicesFit = false;
  bool fedReady = false;
  // Whether the values read from the buffers were read from the batch's
  // present buffers (cleared when the frame gives the batch buffers of its
  // own); while the list's read mark stands (see SceneCache::BufferReads)
  // they still hold.
  bool buffersKnown = false;
  uint8_t fedCount = 0;
  // GL_TRIANGLE_STRIP, GL_LINE_STRIP or GL_POINTS: see stripLength.
  uint8_t stripMode = 0;

  // Program attribute i is fed from vertex-buffer attribute record
  // attributeMapping[i] (mappedCount of them); valid for the program
  // (serial and link stamp) and the vertex-buffer version recorded with it.
  uint32_t mappingProgram = 0;
  int32_t mappingProgramStamp = 0;
  int32_t mappingVertexVersion = -1;
  int32_t mappedCount = 0;
  // The bits of the attribute locations `fed` enables.
  uint32_t fedLocations = 0;
  // What a draw of one implicit strip takes from the index buffer, read
  // when the buffer's version moved away from indexVersion: its first
  // vertex and length (-1: not one implicit strip), and stripMode.
  int32_t stripFirst = 0;
  int32_t stripLength = -1;
  // What the mapped attributes were last fed from, kept while every one of
  // them is a standard attribute with an uploaded array (the usual case):
  // the frame issues the same calls again while the mapping, the buffer's
  // records (its change counter), the GL generation and every array's
  // uploaded version stay, without reading the records. The calls here,
  // the arrays they come from in fedFrom.
  struct FedCall {
    uint32_t buffer;
    uint16_t glType;
    uint8_t location;
    uint8_t components;
  };
  static constexpr int32_t kMaxFed = 4;
  FedCall fed[kMaxFed];
  // GL_TRUE or GL_FALSE for fed[k]: beside the calls, not in them, so that
  // all of them fit the line.
  uint8_t fedNormalized[kMaxFed];

  // The serial of the program this batch was last drawn with as one of an
  // appearance's run (0: none) when everything that draw checked held: its
  // attribute mapping was made for the program, its feed held, the program
  // takes only the model-view-projection matrix, its indices fit and are one
  // strip. Dropped wherever one of them may change (the walk reading the
  // buffers again, a feed or mapping made again, buffers given by the draw),
  // so that while it equals the run's program the draw issues its calls
  // without checking them one by one. On the transform's line, which that
  // draw reads anyway.
  uint32_t keptFor = 0;

  TransformBlock transform;

  int32_t indexVersion = -1;
  boost::intrusive_ptr<IndexBufferImpl> ibuffer;
  boost::intrusive_ptr<VertexBufferImpl> vbuffer;
  // The node as a sprite, found once when the batch is made (null for a
  // mesh); not owned either.
  BillboardImpl* sprite = nullptr;
  struct FedSource {
    // The buffer's array, not counted: it holds the array while its change
    // counter stays.
    const VertexArrayImpl* array;
    int32_t standardType;
  };
  FedSource fedFrom[kMaxFed];
  // Held in the batch for the usual few attributes.
  boost::container::small_vector<int32_t, 6> attributeMapping;
};

class SceneCache final : public RenderList {
 public:
  explicit SceneCache(SceneNodeImpl* root);
  ~SceneCache() override;
  SceneCache(const SceneCache&) = delete;
  SceneCache& operator=(const SceneCache&) = delete;

  // The render-list factory of worlds.
  static RenderList* makeForWorld(SceneImpl* world);

  // clear, then collects the batches and lights of the node's subtree.
  void update(SceneNodeImpl* node) override;
  // Drops lights, the order and the batches; the cached matrices stay.
  void clear();

  SceneNodeImpl* getRoot() const { return m_root; }
  const std::vector<boost::intrusive_ptr<LightImpl>>& lights() const { return m_lights; }
  // The batches in list order: what the walk meets later comes first, and
  // a mesh's submeshes follow each other in submesh order (a text's
  // renderables in reverse). They stay in place until the next update or
  // clear, so ordered() may point into them.
  std::vector<Batch>& batches() { return m_batches; }
  const std::vector<Batch>& batches() const { return m_batches; }
  std::vector<Batch*>& ordered() { return m_ordered; }
  // How ordered() was last made from the batch list: not yet (or since
  // cleared), in list order, or sorted by the keys the batches hold.
  enum OrderKind : uint8_t { ORDER_NONE, ORDER_LISTED, ORDER_SORTED };
  OrderKind& orderKind() { return m_orderKind; }
  // The draw-data epoch and GL generation at the end of the list's last
  // frame that completed without the epoch moving (valid false otherwise):
  // while both stand, what that frame read from the batches' buffers, and
  // the attribute feeds its draws left, still hold.
  struct BufferReads {
    bool valid = false;
    uint32_t epoch = 0;
    int32_t resourceStamp = 0;
  };
  BufferReads& bufferReads() { return m_bufferReads; }
  // The sort-key epoch when the keys the sort compares were last taken for
  // every batch (valid false: not since the list was made, or the epoch
  // moved while they were taken): while it stands, they hold.
  struct SortKeys {
    bool valid = false;
    uint32_t epoch = 0;
  };
  SortKeys& sortKeys() { return m_sortKeys; }
  // What the walk over the list took from the camera, and the node epoch,
  // at the end of the list's last frame that completed without the node
  // epoch moving (valid false otherwise): while they stand, and with them
  // the buffer reads and sort keys above and the view and projection, the
  // walk would take again exactly what every batch holds.
  struct WalkMark {
    bool valid = false;
    bool takeOrder = false;
    bool parallelNegate = false;
    OrderKind kind = ORDER_NONE;
    uint32_t nodeEpoch = 0;
    int32_t cameraScope = 0;
    int32_t projectionType = 0;
    const SceneNodeImpl* relativeTo = nullptr;
    float cameraPosition[4] = {};
    // Whether the last walk that ran took no batch's depth key: while it
    // stands, a node's move changes no key the order reads, and a frame
    // after moves alone need take only the batches' matrices. A depth-sort
    // switch moves the sort-key epoch, and a sorted list whose keys do not
    // stand is walked (see walkStands), which takes this again.
    bool depthFree = false;
  };
  WalkMark& walkMark() { return m_walkMark; }
  // The objects the list's batches read through their buffers (vertex and
  // index buffers and the buffers' arrays), noted by a walk that read every
  // batch's buffers: whether none of the changes that moved the draw-data
  // epoch from `from` to `to` was made to one of them, so that what the
  // list read still holds. False when that cannot be told: the notes are
  // incomplete, or more changes came than are worth looking through.
  bool noneReadChanged(uint32_t from, uint32_t to) const;
  // Starts the notes of a walk that reads every batch's buffers, adds a
  // batch's to them, or marks them incomplete (a batch read on its own).
  void startReadNotes();
  void noteReads(const Batch& batch);
  void dropReadNotes() { m_readNotesComplete = false; }
  // Whether a walk over the list can be skipped at all: no batch's node
  // prepares its vertices for a draw (which runs every frame) and every
  // batch has both buffers (a batch without them is given the renderer's
  // quad by its draw, which the walk then reads). Set by update.
  bool walkSkippable() const { return m_walkSkippable; }
  // The kept calls of a frame's batches, in drawing order, as one array
  // that the next frame may issue again as it stands instead of taking
  // every batch's checks one by one (see KeptRun). A record copies what
  // the batch's kept draw reads from the batch but the matrix, which sits
  // in an array of its own beside the records (see KeptDraws), and holds
  // where that matrix comes from: a frame that moved nothing reads the
  // records alone (GL is handed the matrix's address), and one after moves
  // alone makes the matrices from the nodes (see takeMovedIntoRecords)
  // reading the records and the nodes, without the batches.
  struct alignas(64) KeptDraw {
    Batch::FedCall fed[Batch::kMaxFed];
    // Where the matrix comes from, read by a frame after moves alone. Not
    // counted: the batch holds its node, and the records are dropped with
    // the batches.
    SceneNodeImpl* node;
    // The node's count of its recomputations when the matrix was made, and
    // the batch's scope then.
    uint32_t modelCount;
    int32_t scope;
    uint32_t fedLocations;
    int32_t stripFirst;
    int32_t stripLength;
    // Bit k set: fed[k] is normalized (the batch's fedNormalized[k] is
    // GL_TRUE), a mask so that the record and its source share the line.
    uint8_t fedNormalized;
    uint8_t fedCount;
    uint8_t stripMode;
    // Whether the matrix was made the short way from a model that only
    // translates (the batch's translatedMvp with its node's world matrix):
    // a node that moved and still translates alone then changes the last
    // column alone.
    bool translated;
  };
  // A line per record wherever pointers have four bytes or eight: a frame
  // after moves reads one line of the list per record, not one for the
  // calls and part of another for the matrix's source.
  static_assert(sizeof(KeptDraw) == 64);
  // What the draw hands GL for the model-view-projection matrix: its
  // batch's as of KeptDraw::modelCount, while the records are current
  // (see RendererInternal::drawKept). A line of its own, so that making
  // it writes one line and a frame that moved nothing reads none.
  struct alignas(64) KeptMatrix {
    float mvp[16];
  };
  static_assert(sizeof(KeptMatrix) == 64);
  // The records, their matrices and their batches, record i's at index i
  // of each array. The batches (not counted: the records are dropped with
  // them) are read only where a record's matrix is taken from its batch.
  class KeptDraws {
   public:
    size_t size() const { return m_draws.size(); }
    KeptDraw* draws() { return m_draws.data(); }
    KeptMatrix* matrices() { return m_matrices.data(); }
    Batch* const* batches() const { return m_batches.data(); }
    // Reserves room for n records (may throw std::bad_alloc), after which
    // up to n push_backs allocate nothing.
    void reserve(size_t n) {
      m_draws.reserve(n);
      m_matrices.reserve(n);
      m_batches.reserve(n);
    }
    void push_back(const KeptDraw& draw, const KeptMatrix& matrix, Batch* batch) {
      const uint8_t normalized = draw.fedNormalized & 3u;
      if (m_draws.empty()) {
        m_sameFeed = draw.fedCount == 2;
        m_feedLocations = draw.fedLocations;
        m_feedNormalized = normalized;
      } else if (draw.fedCount != 2 || draw.fedLocations != m_feedLocations || normalized != m_feedNormalized) {
        m_sameFeed = false;
      }
      m_draws.push_back(draw);
      m_matrices.push_back(matrix);
      m_batches.push_back(batch);
      m_scopesChecked = false;
    }
    void clear() {
      m_draws.clear();
      m_matrices.clear();
      m_batches.clear();
      m_sameFeed = false;
      m_scopesChecked = false;
    }
    // Whether every record's scope was found equal to its node's under the
    // scope epoch `epoch` (see scopeEpoch), and no record's scope was
    // written since: the nodes' scopes then still equal the records'.
    bool scopesStand(uint32_t epoch) const { return m_scopesChecked && m_scopesEpoch == epoch; }
    void scopesChecked(uint32_t epoch) {
      m_scopesChecked = true;
      m_scopesEpoch = epoch;
    }
    // Called by whatever writes a record's scope other than push_back.
    void dropScopesChecked() { m_scopesChecked = false; }
    // Whether every record feeds two arrays, to the locations
    // feedLocations() with the normalized flags feedNormalized() (bit k:
    // fed[k]'s): the records then differ in their buffers, strips and
    // matrices alone, and a draw of them need not look at the rest record
    // by record. Kept with the records by push_back and clear, the only
    // writers of their feeds.
    bool sameFeed() const { return m_sameFeed; }
    uint32_t feedLocations() const { return m_feedLocations; }
    uint8_t feedNormalized() const { return m_feedNormalized; }
    void shrink_to_fit() {
      m_draws.shrink_to_fit();
      m_matrices.shrink_to_fit();
      m_batches.shrink_to_fit();
    }

   private:
    std::vector<KeptDraw> m_draws;
    std::vector<KeptMatrix> m_matrices;
    std::vector<Batch*> m_batches;
    bool m_sameFeed = false;
    uint8_t m_feedNormalized = 0;
    uint32_t m_feedLocations = 0;
    bool m_scopesChecked = false;
    uint32_t m_scopesEpoch = 0;
  };
  KeptDraws& keptDraws() { return m_keptDraws; }
  // Whether keptDraws holds every batch that the list's last frame drew,
  // but the first, by its kept calls, and what set up that first batch:
  // valid when that frame completed drawing every shown batch after the
  // first (`first`, the one drawn in full) by its kept calls. Not counted:
  // the batches hold the appearance, and the records are dropped with the
  // batches. A later frame whose walk left the batches' draw state as it
  // was, and whose first batch sets up the same appearance, program and
  // location, draws the rest from the records.
  struct KeptRun {
    bool valid = false;
    const Batch* first = nullptr;
    const ExteriorImpl* applied = nullptr;
    uint32_t key = 0;
    int32_t mvpLocation = -1;
  };
  KeptRun& keptRun() { return m_keptRun; }
  // Set where a frame made the records' matrices from the nodes without
  // the batches': the recorded batches' own matrices may then lag their
  // nodes' moves, and whatever reads them must first take them again (see
  // RendererInternal::catchUpMatrices). Cleared by every walk that takes
  // every batch's matrix.
  bool& matricesBehind() { return m_matricesBehind; }
  MatrixBase& cachedView() { return m_view; }
  MatrixBase& cachedProjection() { return m_projection; }
  // Whether cachedProjection passed projectionKeepsColumns when it was
  // last set.
  bool& cachedProjectionKeepsColumns() { return m_projectionKeepsColumns; }
  // Whether a batch whose model only translates has its
  // model-view-projection matrix made the short way when the model is
  // taken: under the cached view, the identity, and a cached projection
  // that keeps its columns. The same for every batch of a frame once its
  // matrices were taken.
  bool translatedOnly() const { return m_view.isIdentityFlag() && m_projectionKeepsColumns; }

 private:
  // Append in walk order; update turns the array round at the end.
  void create(SceneNodeImpl* node);
  void insert(SceneNodeImpl* meshNode, MeshBatchSource& mesh);
  void insertSprite(BillboardImpl* sprite);
  void insertText(RasterTextImpl* text);

  SceneNodeImpl* m_root;
  std::vector<boost::intrusive_ptr<LightImpl>> m_lights;
  // One array rather than a chain: the frame's walks read every batch, and
  // with the addresses known up front the loads of one batch need not wait
  // for the previous one.
  std::vector<Batch> m_batches;
  std::vector<Batch*> m_ordered;
  OrderKind m_orderKind = ORDER_NONE;
  BufferReads m_bufferReads;
  SortKeys m_sortKeys;
  WalkMark m_walkMark;
  bool m_walkSkippable = false;
  // Not counted: the batches hold the buffers, the buffers their arrays
  // (an array taken out of a buffer changes the buffer, which is noted).
  // Addresses are safe here because every object noted is alive while the
  // notes are used: no other object can have its address.
  std::vector<const void*> m_readNotes;
  bool m_readNotesComplete = false;
  KeptDraws m_keptDraws;
  KeptRun m_keptRun;
  bool m_matricesBehind = false;
  MatrixBase m_view;
  MatrixBase m_projection;
  bool m_projectionKeepsColumns = false;
};

// The drawing order: layers ascend; within a layer opaque batches come
// before blended ones, and blended ones go from the largest depth key to
// the smallest. Two opaque batches of a layer are equal.
bool batchGoesBefore(const Batch* x, const Batch* y);

// The layer a batch is drawn in (its appearance's plus its node's) and
// whether its appearance blends.
inline int32_t layerOf(const Batch* b) {
  int32_t layer = b->appearance ? b->appearance->getLayer() : 0;
  if (b->node) layer += b->node->getLayer();
  return layer;
}
inline bool isBlended(const Batch* b) {
  return b->appearance && b->appearance->getCompositingMode() &&
         b->appearance->getCompositingMode()->getBlendCode() != 0;
}

// Stores a batch's layer and blending (what batchQuickSort compares
// besides the depth key) into sortLayer and sortBlended; true when either
// differs from what they held.
inline bool storeSortKeys(Batch* batch, int32_t layer, bool blended) {
  const bool changed = layer != batch->sortLayer || blended != batch->sortBlended;
  batch->sortLayer = layer;
  batch->sortBlended = blended;
  return changed;
}

inline bool takeSortKeys(Batch* batch) { return storeSortKeys(batch, layerOf(batch), isBlended(batch)); }

// takeSortKeys of a batch with an appearance, whose node is `node`: what
// every frame asks of every batch.
inline bool takeSortKeysOf(Batch* batch, const SceneNodeImpl& node) {
  const ExteriorImpl& appearance = *batch->appearance;
  const CompositingModeImpl* mode = appearance.getCompositingMode().get();
  return storeSortKeys(batch, appearance.getLayer() + node.getLayer(), mode != nullptr && mode->getBlendCode() != 0);
}

// Sorts items[0..last] in place (the engine's own quicksort: the order of
// equal batches follows from its steps).
void batchQuickSort(Batch** items, int32_t last);

}  // namespace qv
