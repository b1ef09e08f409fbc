// The internal renderer's frame walk: one walk over a scene cache's list
// that brings every batch's matrices, buffer reads and order keys up to
// date, the batches' order taken again only when it no longer stands, and
// the drawing walk over the ordered batches, which takes a batch whose
// appearance the batch before it set up through its own steps only.
#include <cstring>
#include <new>
#include <vector>

#include "core/qv_Throw.h"
#include "ozm_Profiler.h"
#include "qv_Billboard.h"
#include "qv_Camera.h"
#include "qv_GL.h"
#include "qv_Renderer.h"
#include "renderer/qv_RendererInternal.h"
#include "renderer/qv_RendererShared.h"

namespace qv {

namespace {

[[gnu::always_inline]] inline bool sameMatrix(const MatrixBase& a, const MatrixBase& b) {
  if (a.isIdentityFlag() && b.isIdentityFlag()) return true;
  if (a.isIdentityFlag() != b.isIdentityFlag()) return false;
  return matrix_detail::sameBits(a.elements(), b.elements());
}

// A model matrix taken anew drops the products made from the old one.
// Under the view that is the identity and a projection that keeps its
// columns (translatedOnly, the same for every batch of the frame), the
// model-view-projection matrix of a model that only translates is made
// here at once, where the model's columns were just stored, rather than
// by the drawing walk, which would read them back from another line: the
// same function, so the same floats.
[[gnu::always_inline]] inline void modelTaken(Batch* b, bool translatedOnly) {
  TransformBlock& t = b->transform;
  t.validBits = 0;
  b->translatedMvp = false;
  if (translatedOnly && onlyTranslates(t.model)) {
    translatedProduct(*t.projection, t.model, t.modelViewProjection);
    t.mvpElements = t.modelViewProjection.elements();
    t.validBits = TransformBlock::MVP_VALID;
    b->translatedMvp = true;
  }
}

// Brings a batch's model matrix (and the view and projection it is used
// with) up to date with its node's; a changed matrix drops the products
// made from it. `projection` holds the columns of the cache's projection,
// which is every batch's once its matrix was taken.
[[gnu::always_inline]] inline void takeModelMatrix(Batch* b, SceneNodeImpl* node, SceneCache& cache, bool fast,
                                                   const SceneNodeImpl* relativeTo, bool translatedOnly,
                                                   const ProjectionColumns& projection) {
  if (!fast) {
    b->transform.view = &cache.cachedView();
    b->transform.projection = &cache.cachedProjection();
    b->transform.projectionKeepsColumns = cache.cachedProjectionKeepsColumns();
    b->transform.model.set(*node->getWorldMatrix(relativeTo));
    modelTaken(b, translatedOnly);
    b->modelCount = node->getWorldMatrixCount();
    b->modelIsWorld = relativeTo == nullptr;
  } else if (relativeTo != nullptr) {
    const MatrixBase& model = *node->getWorldMatrix(relativeTo);
    b->modelIsWorld = false;
    if (!sameMatrix(model, b->transform.model)) {
      b->transform.model.set(model);
      modelTaken(b, translatedOnly);
    }
  } else if (!b->modelIsWorld || node->isWorldMatrixDirty() || node->getWorldMatrixCount() != b->modelCount) {
    // Otherwise the node's matrix is the one the batch holds. A batch that
    // held the node's world matrix comes here only after the node made it
    // again, which a move does: it is taken without comparing (equal
    // floats make the same products); one that held a relative matrix
    // compares.
    const bool recomputed = b->modelIsWorld;
    const MatrixBase& model = node->worldMatrix();
    b->modelCount = node->getWorldMatrixCount();
    b->modelIsWorld = true;
    if (recomputed && b->translatedMvp && node->worldMatrixTranslates()) [[likely]] {
      // Moved and translated only, before and now: the first three columns
      // of the model and of its product stand (see Batch::translatedMvp),
      // and so does mvpElements. The products made from the old model
      // other than the model-view-projection matrix are dropped.
      TransformBlock& t = b->transform;
      float* m = t.model.elementsForWrite();
      matrix_detail::store(m + 12, matrix_detail::load(model.elements() + 12));
      translatedColumn(projection, t.model, t.modelViewProjection.elementsForWrite());
      t.validBits = TransformBlock::MVP_VALID;
    } else if (recomputed || !sameMatrix(model, b->transform.model)) {
      b->transform.model.set(model);
      modelTaken(b, translatedOnly);
    }
  }
}

// The order key of a batch whose appearance sorts by depth, from the
// centre of its vertices' bounding box (or its node's origin): the squared
// distance from a perspective camera, the depth along a parallel one.
// The camera is at c; a parallel one's key is the negated depth when
// parallelNegate is set. Bringing the bounding box up to date may move the
// draw-data epoch away from `epoch`, which readsStand follows.
float depthKeyOf(Batch* b, const float c[4], int32_t projectionType, bool parallelNegate, uint32_t epoch,
                 bool& readsStand) {
  float p[4] = {c[0], c[1], c[2], 1.0f};
  // The node's world matrix, brought up to date by takeModelMatrix.
  const MatrixBase& model = b->transform.model;
  if (b->vbuffer && b->vbuffer->hasVertices()) {
    b->vbuffer->verticesArray();  // brings the bounding box up to date
    readsStand = readsStand && drawDataEpoch() == epoch;
    const float* lo = b->vbuffer->getBoundingBoxMin();
    const float* hi = b->vbuffer->getBoundingBoxMax();
    for (int k = 0; k < 3; ++k) p[k] = lo[k] + (hi[k] - lo[k]) * 0.5f;
    p[3] = 1.0f;
    model.transform(p[0], p[1], p[2], p[3]);
  } else if (!b->vbuffer) {
    if (!model.isIdentityFlag())
      std::memcpy(p, model.elements() + 12, sizeof p);
    else
      p[0] = p[1] = p[2] = 0.0f;
  }
  if (projectionType == ICamera::PERSPECTIVE) {
    return (p[0] - c[0]) * (p[0] - c[0]) + (p[1] - c[1]) * (p[1] - c[1]) + (p[2] - c[2]) * (p[2] - c[2]);
  }
  if (projectionType == ICamera::PARALLEL) return parallelNegate ? -p[2] : p[2];
  return p[2];
}

// Called where the frame completes (a batch whose draw fails ends it
// without): its reads stand for the next frame unless something moved the
// epoch while it ran.
void markReads(SceneCache::BufferReads& reads, uint32_t epoch, int32_t resourceStamp) {
  if (drawDataEpoch() != epoch || g_qvResourceTimeStamp != resourceStamp) return;
  reads.valid = true;
  reads.epoch = epoch;
  reads.resourceStamp = resourceStamp;
}

}  // namespace

// What the walk over a frame's list takes from the camera and from the
// list's last frame, and what it leaves for the order and the drawing walk.
struct RendererInternal::ListWalk {
  // Whether the view and projection are last frame's: a batch's matrices
  // are then recomputed only when its node moved.
  bool fast = false;
  // The node a batch's model matrix is relative to (null: the world).
  const SceneNodeImpl* relativeTo = nullptr;
  // Whether the walk takes the batches' order keys (false while the
  // renderer reuses the last order).
  bool takeOrder = false;
  // The camera's position and projection, which depth keys are taken
  // from, and whether a parallel camera's key is the negated depth.
  float cameraPosition[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  int32_t projectionType = 0;
  bool parallelNegate = true;
  SceneCache::OrderKind kind = SceneCache::ORDER_NONE;
  // Whether last frame's order still stands; the walk clears it when a key
  // the sort compares changed.
  bool keep = false;
  // Batches with an appearance that the walk took keys of.
  size_t drawn = 0;
  int32_t resourceStamp = 0;
  int32_t cameraScope = 0;
  uint32_t epoch = 0;
  // Whether the batches' buffer reads of the list's last complete frame
  // stand at the start of the walk.
  bool readsStand = false;
  uint32_t sortEpoch = 0;
  // Whether the sort keys of every batch were taken since a key changed.
  bool keysStand = false;
  // The node epoch at the start of the walk, and whether the walk would
  // take nothing that the batches do not hold (see SceneCache::WalkMark).
  uint32_t nodeEpoch = 0;
  bool walkStands = false;
  // Whether the walk would take nothing but what nodes' moves changed: the
  // batches' matrices (see takeMovedMatrices). Set only where walkStands
  // is not.
  bool onlyMoved = false;
  // Whether no batch took a depth key (see SceneCache::WalkMark): the
  // mark's while the walk does not run.
  bool depthFree = false;
  // Whether the walk and the order left every batch's draw state (shown,
  // buffer reads, kept calls, place in the order) as the last frame did:
  // cleared where any of it may have changed.
  bool drawStateStands = true;
  // Where the kept records' matrices come from when the drawing walk
  // issues them: the records as they stand (the walk did not run), their
  // nodes (moves alone: see takeMovedIntoRecords), or their batches, which
  // the walk brought up to date.
  KeptMatrices recordsMatrices = KeptMatrices::FromBatches;
};

void RendererInternal::render(SceneCache& cache, CameraImpl* camera) {
  drawOrdered(cache, camera, (m_owner->getFlags() & RendererImpl::FLAG_drawKindMask) == RendererImpl::FLAG_drawWorld);
}

// The steps of a frame are inline: each runs once per frame, and the walks
// over the batches stay as the compiler made them in one function.
void RendererInternal::drawOrdered(SceneCache& cache, CameraImpl* camera, bool world) {
  OZM_PROFILE_POINT("qv.render(cache, cam)");
  frameGL().glDepthRangef(m_owner->getDepthNear(), m_owner->getDepthFar());
  ListWalk list;
  startListWalk(cache, camera, list);
  if (list.walkStands) {
    // As the walk would have left them: the order kept, every batch's keys.
    list.drawn = cache.ordered().size();
    list.recordsMatrices = KeptMatrices::Current;
  } else if (list.onlyMoved && (takeMovedIntoRecords(cache, list) || takeMovedMatrices(cache, list))) {
    list.drawn = cache.ordered().size();
  } else {
    walkList(cache, list);
  }
  orderBatches(cache, list);
  if (drawBatches(cache, world, list)) {
    markReads(cache.bufferReads(), list.epoch, list.resourceStamp);
    markWalk(cache.walkMark(), list);
  }
}

// Called where the frame completes, like markReads: what the walk took
// from the camera stands for the next frame unless a node moved while the
// frame ran.
void RendererInternal::markWalk(SceneCache::WalkMark& mark, const ListWalk& list) {
  if (nodeEpoch() != list.nodeEpoch) return;
  mark.valid = true;
  mark.takeOrder = list.takeOrder;
  mark.parallelNegate = list.parallelNegate;
  mark.kind = list.kind;
  mark.nodeEpoch = list.nodeEpoch;
  mark.cameraScope = list.cameraScope;
  mark.projectionType = list.projectionType;
  mark.relativeTo = list.relativeTo;
  mark.depthFree = list.depthFree;
  std::memcpy(mark.cameraPosition, list.cameraPosition, sizeof mark.cameraPosition);
}

[[gnu::always_inline]] inline void RendererInternal::startListWalk(SceneCache& cache, CameraImpl* camera,
                                                                   ListWalk& list) {
  SceneNodeImpl* root = cache.getRoot();
  MatrixBase projection;
  camera->getProjection(&projection);
  const MatrixBase& view = m_owner->getViewTransform();
  const std::vector<Batch*>& ordered = cache.ordered();
  // Matrices: only what moved is recomputed.
  list.fast =
      !ordered.empty() && sameMatrix(projection, cache.cachedProjection()) && sameMatrix(view, cache.cachedView());
  if (!list.fast) {
    cache.cachedProjection().set(projection);
    cache.cachedProjectionKeepsColumns() = projectionKeepsColumns(projection);
    cache.cachedView().set(view);
  }
  // Below a root without a parent a node's matrix relative to the root is
  // its world matrix, which the node keeps and recomputes only after it or
  // an ancestor moved (the same products in the same order: the same
  // floats).
  list.relativeTo = root != nullptr && root->getParent() == nullptr ? nullptr : root;

  list.takeOrder = !((m_owner->getFlags() & IRenderer::REUSE_BATCH_ORDER) != 0 && !ordered.empty());
  if (list.takeOrder) {
    // Relative to the root like the batches' matrices, so for a root
    // without a parent the world matrix the camera keeps: the same
    // products, without making them again every frame.
    const MatrixBase& cameraMatrix = *camera->getWorldMatrix(list.relativeTo);
    if (!cameraMatrix.isIdentityFlag())
      std::memcpy(list.cameraPosition, cameraMatrix.elements() + 12, 4 * sizeof(float));
    list.projectionType = camera->getProjectionType();
    list.parallelNegate = cameraMatrix.isIdentityFlag() || cameraMatrix.elements()[10] > 0.0f;
  }
  // Last frame's order stands when it was made the same way from the same
  // batches and no key the sort compares changed: the sort is
  // deterministic, so equal keys in the same list order give the same
  // order. Depth keys are compared between blended batches only.
  list.kind = enableBatchSort ? SceneCache::ORDER_SORTED : SceneCache::ORDER_LISTED;
  list.keep = list.takeOrder && cache.orderKind() == list.kind;

  list.resourceStamp = g_qvResourceTimeStamp;
  list.cameraScope = camera->getScope();
  // Whether nothing the batches' buffer reads depend on moved since the
  // end of the list's last complete frame; checked again after whatever in
  // the walk may move it (a node's preparation, a bounding box brought up
  // to date). Unset until this frame completes, so that a frame stopped
  // half way is not trusted.
  list.epoch = drawDataEpoch();
  SceneCache::BufferReads& reads = cache.bufferReads();
  // The epoch is the process's: a change to an array no batch of the list
  // reads moves it too, and leaves the list's reads standing.
  list.readsStand = reads.valid && reads.resourceStamp == list.resourceStamp &&
                    (reads.epoch == list.epoch || cache.noneReadChanged(reads.epoch, list.epoch));
  reads.valid = false;
  // Whether no key the sort compares changed since the keys were last
  // taken for every batch of the list (by a kept order's walk or by the
  // sort), so that the walk need not take them again.
  list.sortEpoch = sortKeyEpoch();
  SceneCache::SortKeys& sortKeys = cache.sortKeys();
  list.keysStand = sortKeys.valid && sortKeys.epoch == list.sortEpoch;
  sortKeys.valid = false;
  // Whether the walk may be skipped: nothing it reads moved since the end
  // of the list's last complete frame, which took everything the batches
  // hold (an order kept as it stands, with its keys).
  list.nodeEpoch = nodeEpoch();
  SceneCache::WalkMark& mark = cache.walkMark();
  const bool standsButNodes =
      cache.walkSkippable() && list.fast && list.readsStand && mark.valid && mark.cameraScope == list.cameraScope &&
      mark.relativeTo == list.relativeTo && mark.takeOrder == list.takeOrder &&
      (!list.takeOrder ||
       (list.keep && (list.kind != SceneCache::ORDER_SORTED || list.keysStand) && mark.kind == list.kind &&
        mark.projectionType == list.projectionType && mark.parallelNegate == list.parallelNegate &&
        std::memcmp(mark.cameraPosition, list.cameraPosition, sizeof mark.cameraPosition) == 0));
  list.walkStands = standsButNodes && mark.nodeEpoch == list.nodeEpoch;
  // Nodes moved (or changed scope), and no order key reads a matrix.
  list.onlyMoved = standsButNodes && !list.walkStands && mark.depthFree;
  list.depthFree = mark.depthFree;
  mark.valid = false;
}

// One walk over the list: vertex data, matrices, buffers and order keys.
// Morphed vertices and bone matrices are made once per node and frame (a
// node's batches are neighbours in the list); nothing there moves a node.
[[gnu::always_inline]] inline void RendererInternal::walkList(SceneCache& cache, ListWalk& list) {
  bool readsStand = list.readsStand;
  bool keep = list.keep;
  bool drawStateStands = true;
  // A walk that reads every batch's buffers notes what they read.
  const bool noting = !readsStand;
  if (noting) cache.startReadNotes();
  // Every batch's matrix is taken below.
  cache.matricesBehind() = false;
  size_t drawn = 0;
  bool depthFree = true;
  SceneNodeImpl* previous = nullptr;
  bool drawable = true;
  // Every batch's view and projection are the cache's once its matrix was
  // taken (see takeModelMatrix).
  const bool translatedOnly = cache.translatedOnly();
  const ProjectionColumns projection(cache.cachedProjection());
  for (Batch& listed : cache.batches()) {
    Batch* b = &listed;
    SceneNodeImpl* node = b->node.get();
    if (node != previous) {
      previous = node;
      drawable = true;
      if (b->source != nullptr) {
        drawable = b->source->prepareDraw() != 0;
        readsStand = readsStand && drawDataEpoch() == list.epoch;
      }
    }
    b->drawable = drawable;
    // Taken here, where the node's line is read anyway, for the drawing
    // walk; nothing in between changes it.
    b->scope = node->getScope();
    const bool shown = b->appearance && drawable && (b->scope & list.cameraScope) != 0;
    if (shown != b->shown) drawStateStands = false;
    b->shown = shown;
    takeModelMatrix(b, node, cache, list.fast, list.relativeTo, translatedOnly, projection);

    // The batch's buffers, for the drawing walk. A node's preparation
    // touches its own vertices only, so those of the batches before it
    // stay as read.
    if (!readsStand || !b->buffersKnown) {
      drawStateStands = false;
      const bool known = b->buffersKnown;
      VertexBufferImpl* vb = b->vbuffer.get();
      IndexBufferImpl* ib = b->ibuffer.get();
      b->buffersRead = vb != nullptr && ib != nullptr;
      b->plain = b->buffersRead && b->sprite == nullptr;
      // A change elsewhere (the epoch is the process's) leaves the batch's
      // kept calls as they are when its own reads come out the same.
      if (!b->buffersRead || readBuffers(b, vb, ib, list.resourceStamp) || !known) b->keptFor = 0;
      if (noting && b->buffersRead) {
        cache.noteReads(*b);
      } else {
        // Read on its own (or not at all): the notes no longer cover it.
        cache.dropReadNotes();
      }
    }
    // Otherwise the buffers are the ones read (so both present), and
    // fedReady tells what the last draw of the batch left: a feed that was
    // found stale was dropped, and one that a draw made or issued held its
    // arrays' uploaded data.

    if (!list.takeOrder || !b->appearance) continue;
    ++drawn;
    const bool depthSorted = b->appearance->isDepthSortEnabled();
    depthFree = depthFree && !depthSorted;
    const float depthKey = depthSorted ? depthKeyOf(b, list.cameraPosition, list.projectionType, list.parallelNegate,
                                                    list.epoch, readsStand)
                                       : 1e9f;
    // A NaN key never compares equal: such a list is sorted again.
    if (keep && list.kind == SceneCache::ORDER_SORTED &&
        ((!list.keysStand && takeSortKeysOf(b, *node)) || (b->sortBlended && !(depthKey == b->depthKey)))) {
      keep = false;
      // The keys just taken no longer describe the kept order: should the
      // frame stop before the sort, the next one must not trust them.
      cache.orderKind() = SceneCache::ORDER_NONE;
    }
    b->depthKey = depthKey;
  }
  list.keep = keep;
  list.drawn = drawn;
  list.drawStateStands = drawStateStands;
  list.depthFree = depthFree;
}

// The walk of a frame after nodes moved where nothing else the walk reads
// changed: only the batches' matrices are taken (as walkList takes them,
// the same floats). setScope moves the node epoch as a move does, so a
// batch's scope is checked here: a changed one returns false for the whole
// walk to run, which finds the matrices taken so far as it would take them.
[[gnu::always_inline]] inline bool RendererInternal::takeMovedMatrices(SceneCache& cache, ListWalk& list) {
  const bool translatedOnly = cache.translatedOnly();
  const ProjectionColumns projection(cache.cachedProjection());
  for (Batch& b : cache.batches()) {
    SceneNodeImpl* node = b.node.get();
    if (node->getScope() != b.scope) return false;
    takeModelMatrix(&b, node, cache, true, list.relativeTo, translatedOnly, projection);
  }
  cache.matricesBehind() = false;
  return true;
}

namespace {

// Copies a batch's model-view-projection matrix, made first if it is not
// valid, into its kept record's matrix, with what the record's own making
// of it after a move needs.
[[gnu::always_inline]] inline void keepMatrixOf(SceneCache::KeptMatrix& m, SceneCache::KeptDraw& d, Batch& b) {
  TransformBlock& t = b.transform;
  if ((t.validBits & TransformBlock::MVP_VALID) == 0) takeKeptModelViewProjection(t);
  std::memcpy(m.mvp, t.mvpElements, sizeof m.mvp);
  d.modelCount = b.modelCount;
  d.scope = b.scope;
  d.translated = b.translatedMvp && b.modelIsWorld;
}

// Makes a record's matrix from its node where the node made its world
// matrix again since the record's was made, as takeModelMatrix makes the
// batch's (the same floats). A record whose node is not a translation made
// the short way before and now takes its batch's matrix the usual way.
[[gnu::always_inline]] inline void takeMovedRecord(SceneCache::KeptDraw& d, SceneCache::KeptMatrix& m, Batch& batch,
                                                   SceneCache& cache, bool translatedOnly,
                                                   const ProjectionColumns& projection) {
  SceneNodeImpl* node = d.node;
  if (!node->isWorldMatrixDirty() && node->getWorldMatrixCount() == d.modelCount) return;
  const MatrixBase& model = node->worldMatrix();
  if (d.translated && node->worldMatrixTranslates()) [[likely]] {
    // The first three columns stand (see KeptDraw::translated).
    translatedColumn(projection, model, m.mvp);
    d.modelCount = node->getWorldMatrixCount();
  } else {
    takeModelMatrix(&batch, node, cache, true, nullptr, translatedOnly, projection);
    keepMatrixOf(m, d, batch);
    cache.keptDraws().dropScopesChecked();
  }
}

// What a record's feed k hands GL as the array's normalized argument.
[[gnu::always_inline]] inline GLboolean normalizedOf(const SceneCache::KeptDraw& r, int32_t k) {
  return GLboolean((r.fedNormalized >> k) & 1u);
}

}  // namespace

// takeMovedMatrices for a list whose last frame drew every batch but the
// first from the kept records, which this frame's drawing walk will issue
// again: the first batch's matrix is taken as usual, and each record's is
// left for the drawing walk to make from its node right before it hands
// it to GL (see takeMovedRecord), while the batches' own are left behind
// (see SceneCache::matricesBehind). The nodes are read here for their
// scopes alone (when a scope was set since they were last found to stand),
// which must all stand before anything is drawn. False, with
// nothing taken but the first batch's matrix, when the list does not
// qualify or a scope changed: the batches' walk then runs.
[[gnu::always_inline]] inline bool RendererInternal::takeMovedIntoRecords(SceneCache& cache, ListWalk& list) {
  const SceneCache::KeptRun& run = cache.keptRun();
  SceneCache::KeptDraws& draws = cache.keptDraws();
  // A batch that is neither the first nor a record's is not drawn, and its
  // scope (which decides that) would go unchecked.
  if (!run.valid || list.relativeTo != nullptr || draws.size() + 1 != cache.batches().size()) return false;
  const bool translatedOnly = cache.translatedOnly();
  const ProjectionColumns projection(cache.cachedProjection());
  Batch* first = const_cast<Batch*>(run.first);
  SceneNodeImpl* firstNode = first->node.get();
  if (firstNode->getScope() != first->scope) return false;
  takeModelMatrix(first, firstNode, cache, true, nullptr, translatedOnly, projection);
  // Each record's node is read here only while a scope may have changed
  // since the records' scopes were last found to stand: in a frame that
  // moved nodes alone the drawing walk then reads each node once.
  const uint32_t scopes = scopeEpoch();
  if (!draws.scopesStand(scopes)) {
    const SceneCache::KeptDraw* const records = draws.draws();
    const SceneCache::KeptDraw* const end = records + draws.size();
    for (const SceneCache::KeptDraw* d = records; d != end; ++d) {
      if (d->node->getScope() != d->scope) return false;
    }
    draws.scopesChecked(scopes);
  }
  cache.matricesBehind() = true;
  list.recordsMatrices = KeptMatrices::FromNodes;
  return true;
}

[[gnu::noinline]] void RendererInternal::catchUpMatrices(SceneCache& cache) {
  // Set only by takeMovedIntoRecords, whose frames take the world matrices
  // under last frame's camera; a frame that takes them otherwise walks the
  // list, which clears it.
  const bool translatedOnly = cache.translatedOnly();
  const ProjectionColumns projection(cache.cachedProjection());
  for (Batch& b : cache.batches()) takeModelMatrix(&b, b.node.get(), cache, true, nullptr, translatedOnly, projection);
  cache.matricesBehind() = false;
}

// Takes the order again when the walk found that last frame's no longer
// stands or a batch came or went, and marks the sort keys as taken for
// every batch when they were.
[[gnu::always_inline]] inline void RendererInternal::orderBatches(SceneCache& cache, ListWalk& list) {
  std::vector<Batch*>& ordered = cache.ordered();
  // A walk that kept the order to its end took (or kept) every batch's keys.
  bool keysTaken = list.keep;
  if (list.takeOrder && (!list.keep || list.drawn != ordered.size())) {
    list.drawStateStands = false;
    cache.orderKind() = SceneCache::ORDER_NONE;
    ordered.clear();
    for (Batch& b : cache.batches()) {
      if (b.appearance) ordered.push_back(&b);
    }
    if (enableBatchSort && ordered.size() >= 2) {
      OZM_PROFILE_POINT("qv.batchQuickSort");
      batchQuickSort(ordered.data(), int32_t(ordered.size()) - 1);
      keysTaken = true;
    }
    cache.orderKind() = list.kind;
  }
  if (keysTaken && list.kind == SceneCache::ORDER_SORTED && sortKeyEpoch() == list.sortEpoch) {
    SceneCache::SortKeys& sortKeys = cache.sortKeys();
    sortKeys.valid = true;
    sortKeys.epoch = list.sortEpoch;
  }
}

[[gnu::always_inline]] inline bool RendererInternal::drawBatches(SceneCache& cache, bool world, const ListWalk& list) {
  const int32_t cameraScope = list.cameraScope;
  FrameWalk walk(m_frameLights);
  walk.cache = &cache;
  walk.world = world;
  walk.ctx.renderer = m_owner;
  walk.ctx.lights = &walk.lights;
  walk.validating = (m_owner->getFlags() & IRenderer::VALIDATE) != 0;
  // Without a profiler attached a batch goes without its points once every
  // point a batch passes exists (they are made on first use, and the
  // profiler lists them in the order they were made).
  if (ozm_profilerAttached != 0 || !m_batchPointsMade) {
    // Drawn in full, the batches' draw state may change: last frame's kept
    // records no longer describe it.
    cache.keptRun().valid = false;
    if (cache.matricesBehind()) catchUpMatrices(cache);
    for (Batch* batch : cache.ordered()) {
      OZM_PROFILE_POINT("qv.render_batch");
      if (!batch->appearance || !batch->drawable || (batch->scope & cameraScope) == 0) continue;
      if (!walk.lightsGathered || batch->scope != walk.lightScope) gatherLights(batch->scope, walk);
      if (!drawInFull(batch, walk, true)) return false;
    }
    return true;
  }
  return drawAsApplied(cache, walk, list.drawStateStands, list.recordsMatrices);
}

namespace {

// Records a batch's kept calls, right after the batch was drawn by them.
void keepDrawOf(SceneCache::KeptDraws& draws, Batch& batch) {
  SceneCache::KeptDraw d;
  std::memcpy(d.fed, batch.fed, sizeof d.fed);
  d.fedNormalized = 0;
  for (int32_t k = 0; k < Batch::kMaxFed; ++k) {
    if (batch.fedNormalized[k] != GL_FALSE) d.fedNormalized = uint8_t(d.fedNormalized | (1u << k));
  }
  d.fedLocations = batch.fedLocations;
  d.stripFirst = batch.stripFirst;
  d.stripLength = batch.stripLength;
  d.fedCount = batch.fedCount;
  d.stripMode = batch.stripMode;
  d.node = batch.node.get();
  SceneCache::KeptMatrix m;
  keepMatrixOf(m, d, batch);
  draws.push_back(d, m, &batch);
}

}  // namespace

[[gnu::always_inline]] inline bool RendererInternal::drawAsApplied(SceneCache& cache, FrameWalk& walk,
                                                                   bool drawStateStands, KeptMatrices recordsMatrices) {
  gl::Functions& gl = frameGL();
  Context& ctx = walk.ctx;
  auto* const bindBuffer = gl.glBindBuffer;
  auto* const attribPointer = gl.glVertexAttribPointer;
  const std::vector<Batch*>& ordered = cache.ordered();
  // Last frame's records serve this frame only if it completes from them:
  // one stopped half way leaves them untrusted.
  SceneCache::KeptRun& run = cache.keptRun();
  const SceneCache::KeptRun last = run;
  run.valid = false;
  SceneCache::KeptDraws& draws = cache.keptDraws();
  // The batch drawn in full first, and whether every shown batch after it
  // so far went by its kept calls (each recorded in draws).
  const Batch* first = nullptr;
  bool recording = true;
  bool behind = cache.matricesBehind();
  for (Batch* batch : ordered) {
    if (!batch->shown) continue;
    // Only the records and last frame's first batch hold their matrices as
    // they stand (see SceneCache::matricesBehind).
    if (behind && batch != last.first) {
      catchUpMatrices(cache);
      behind = false;
    }
    ExteriorImpl* app = batch->appearance.get();
    if (app == walk.applied && batch->keptFor == walk.appliedKey && walk.appliedKey != 0) {
      // What the checks below found when they last drew the batch still
      // holds: the same calls (the matrix made again if the node moved).
      feedAsBefore(batch, bindBuffer, attribPointer);
      TransformBlock& t = batch->transform;
      if ((t.validBits & TransformBlock::MVP_VALID) == 0) takeKeptModelViewProjection(t);
      gl.glUniformMatrix4fv(walk.appliedMvpOnly, 1, GL_FALSE, t.mvpElements);
      ++drawCount;
      gl.glDrawArrays(GLenum(batch->stripMode), batch->stripFirst, batch->stripLength);
      // Reserved for every batch of the order: no allocation here.
      if (recording) keepDrawOf(draws, *batch);
      continue;
    }
    if (first != nullptr) recording = false;
    if (!walk.lightsGathered || batch->scope != walk.lightScope) gatherLights(batch->scope, walk);
    if (app != walk.applied || !batch->plain) {
      if (!drawInFull(batch, walk, false)) return false;
      if (first == nullptr) {
        first = batch;
        // The walk left every batch as the frame that made the records did
        // and this batch set up what it did then: the other batches are the
        // records' and would take their kept calls one by one.
        if (last.valid && drawStateStands && batch == last.first && walk.applied == last.applied &&
            walk.appliedKey == last.key && walk.appliedMvpOnly == last.mvpLocation) {
          drawKept(cache, walk.appliedMvpOnly, recordsMatrices);
          run = last;
          return true;
        }
        draws.clear();
        try {
          draws.reserve(ordered.size());
        } catch (const std::bad_alloc&) {
          recording = false;
        }
      }
      continue;
    }
    // The steps of drawInFull that depend on the batch, with what the walk
    // over the list read. The context is filled only for the steps that
    // read it.
    if (batch->mappingProgram != walk.appliedSerial || batch->mappingProgramStamp != walk.appliedStamp ||
        batch->mappedCount != walk.appliedAttributes || batch->mappingVertexVersion != batch->vertexVersion) {
      if (mapAttributes(batch, walk.appliedProgram) == 0) return false;
    }
    const bool fedReady = batch->fedReady;
    if (fedReady) {
      feedAsBefore(batch, bindBuffer, attribPointer);
    } else {
      fillContext(batch, ctx);
      setAttributes(batch, walk.appliedProgram->attributes(), ctx);
    }
    if (walk.appliedMvpOnly >= 0) {
      TransformBlock& t = batch->transform;
      if ((t.validBits & TransformBlock::MVP_VALID) == 0) takeModelViewProjection(t);
      gl.glUniformMatrix4fv(walk.appliedMvpOnly, 1, GL_FALSE, t.mvpElements);
    } else {
      fillContext(batch, ctx);
      applyUniforms(app, walk.appliedProgram, ctx);
    }
    QV_REQUIRE(batch->indicesFit, KW_OZM_EXCEPTION_ILLEGAL_STATE,
               failedCheck("pIB->getMaxIndex() >= batch->vbuffer->getVertexCount()"));
    if (drawReadStrip(*batch)) {
      // Everything checked above held as it was, so the next frame may take
      // the batch's calls as they are (appliedKey is 0 unless the program
      // takes only the matrix and draw calls are on and not cut).
      if (fedReady) batch->keptFor = walk.appliedKey;
    } else {
      countAndDraw(batch->ibuffer.get());
    }
  }
  if (recording && first != nullptr && walk.appliedKey != 0) {
    run.valid = true;
    run.first = first;
    run.applied = walk.applied;
    run.key = walk.appliedKey;
    run.mvpLocation = walk.appliedMvpOnly;
  }
  return true;
}

void RendererInternal::drawKept(SceneCache& cache, GLint mvpLocation, KeptMatrices recordsMatrices) {
  // One loop for each source of the matrices and each kind of feed rather
  // than a test per record.
  SceneCache::KeptDraws& draws = cache.keptDraws();
  // The records take their batches' scopes with their matrices.
  if (recordsMatrices == KeptMatrices::FromBatches) draws.dropScopesChecked();
  if (draws.sameFeed() && draws.feedLocations() == m_enabledAttribMask) {
    if (recordsMatrices == KeptMatrices::Current) {
      issueKept<KeptMatrices::Current, true>(cache, mvpLocation);
    } else if (recordsMatrices == KeptMatrices::FromNodes) {
      issueKept<KeptMatrices::FromNodes, true>(cache, mvpLocation);
    } else {
      issueKept<KeptMatrices::FromBatches, true>(cache, mvpLocation);
    }
  } else if (recordsMatrices == KeptMatrices::Current) {
    issueKept<KeptMatrices::Current, false>(cache, mvpLocation);
  } else if (recordsMatrices == KeptMatrices::FromNodes) {
    issueKept<KeptMatrices::FromNodes, false>(cache, mvpLocation);
  } else {
    issueKept<KeptMatrices::FromBatches, false>(cache, mvpLocation);
  }
}

// A record's feed of other than two arrays, out of the loop: in line its
// counter and count would take registers the usual record's values need.
[[gnu::noinline]] void RendererInternal::feedKeptOther(const SceneCache::KeptDraw& r,
                                                       decltype(gl::Functions::glBindBuffer) bindBuffer,
                                                       decltype(gl::Functions::glVertexAttribPointer) attribPointer) {
  const int32_t fedCount = r.fedCount;
  for (int32_t k = 0; k < fedCount; ++k) {
    const Batch::FedCall& f = r.fed[k];
    bindBuffer(GL_ARRAY_BUFFER, f.buffer);
    attribPointer(f.location, f.components, f.glType, normalizedOf(r, k), 0, nullptr);
  }
  if (fedCount != 0) bindBuffer(GL_ARRAY_BUFFER, 0);
}

template <KeptMatrices recordsMatrices, bool sameFeed>
[[gnu::always_inline]] inline void RendererInternal::issueKept(SceneCache& cache, GLint mvpLocation) {
  SceneCache::KeptDraws& draws = cache.keptDraws();
  gl::Functions& gl = frameGL();
  auto* const bindBuffer = gl.glBindBuffer;
  auto* const attribPointer = gl.glVertexAttribPointer;
  auto* const uniformMatrix = gl.glUniformMatrix4fv;
  auto* const drawArrays = gl.glDrawArrays;
  SceneCache::KeptDraw* d = draws.draws();
  const SceneCache::KeptDraw* const end = d + draws.size();
  SceneCache::KeptMatrix* m = draws.matrices();
  Batch* const* b = draws.batches();
  // Kept here while the loop runs: the GL entries are calls the compiler
  // cannot see into, so it would read a member again after each of them.
  // enableAttribArrays, the one call that changes the mask, leaves it
  // equal to what it was asked for.
  uint32_t enabled = m_enabledAttribMask;
  // Every record draws once, and nothing the loop calls reads the count:
  // counted here, the loop keeps one register more for its own values.
  drawCount += int32_t(end - d);
  // Used by records whose nodes moved (see takeMovedIntoRecords), which the
  // frame's camera left as last frame's.
  const bool translatedOnly = cache.translatedOnly();
  const ProjectionColumns projection(cache.cachedProjection());
  const GLboolean normalized0 = GLboolean(draws.feedNormalized() & 1u);
  const GLboolean normalized1 = GLboolean((draws.feedNormalized() >> 1) & 1u);
  for (; d != end; ++d, ++m, ++b) {
    // The matrix is made before the calls (none of them reads a node, a
    // batch or a record's source), and here rather than in a walk of its
    // own: its loads and products go on beside the calls before it is
    // handed over.
    if constexpr (recordsMatrices == KeptMatrices::FromBatches) {
      // The walk over the batches may have taken a new model matrix.
      keepMatrixOf(*m, *d, **b);
    } else if constexpr (recordsMatrices == KeptMatrices::FromNodes) {
      takeMovedRecord(*d, *m, **b, cache, translatedOnly, projection);
    }
    const SceneCache::KeptDraw& r = *d;
    if constexpr (sameFeed) {
      // The locations stay enabled: no record asks for others. Called
      // through the table, as a call reads its entry itself: the entries
      // held in registers would leave too few for the loop's own values.
      gl.glBindBuffer(GL_ARRAY_BUFFER, r.fed[0].buffer);
      gl.glVertexAttribPointer(r.fed[0].location, r.fed[0].components, r.fed[0].glType, normalized0, 0, nullptr);
      gl.glBindBuffer(GL_ARRAY_BUFFER, r.fed[1].buffer);
      gl.glVertexAttribPointer(r.fed[1].location, r.fed[1].components, r.fed[1].glType, normalized1, 0, nullptr);
      gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
      gl.glUniformMatrix4fv(mvpLocation, 1, GL_FALSE, m->mvp);
      gl.glDrawArrays(GLenum(r.stripMode), r.stripFirst, r.stripLength);
      continue;
    }
    if (r.fedCount == 2) [[likely]] {
      // The usual two arrays (position and one more), in line.
      bindBuffer(GL_ARRAY_BUFFER, r.fed[0].buffer);
      attribPointer(r.fed[0].location, r.fed[0].components, r.fed[0].glType, normalizedOf(r, 0), 0, nullptr);
      bindBuffer(GL_ARRAY_BUFFER, r.fed[1].buffer);
      attribPointer(r.fed[1].location, r.fed[1].components, r.fed[1].glType, normalizedOf(r, 1), 0, nullptr);
      bindBuffer(GL_ARRAY_BUFFER, 0);
    } else {
      feedKeptOther(r, bindBuffer, attribPointer);
    }
    if (r.fedLocations != enabled) {
      enableAttribArrays(r.fedLocations);
      enabled = r.fedLocations;
    }
    uniformMatrix(mvpLocation, 1, GL_FALSE, m->mvp);
    drawArrays(GLenum(r.stripMode), r.stripFirst, r.stripLength);
  }
}

bool RendererInternal::readBuffers(Batch* b, VertexBufferImpl* vb, IndexBufferImpl* ib, int32_t resourceStamp) {
  const int32_t vertexVersion = vb->getChangeCounter();
  const bool indicesFit = ib->getMaxIndex() < vb->getVertexCount();
  bool changed = vertexVersion != b->vertexVersion || indicesFit != b->indicesFit || !b->fedReady;
  b->vertexVersion = vertexVersion;
  b->indicesFit = indicesFit;
  if (ib->getVersion() != b->indexVersion) {
    changed = true;
    b->indexVersion = ib->getVersion();
    b->stripLength = -1;
    if (ib->getLayout() == IndexBufferImpl::LAYOUT_IMPLICIT_STRIPS && ib->getStripCount() == 1) {
      const int32_t type = ib->getPrimitiveType();
      b->stripMode = uint8_t(type == IndexBufferImpl::TRIANGLES ? GL_TRIANGLE_STRIP
                             : type == IndexBufferImpl::LINES   ? GL_LINE_STRIP
                                                                : GL_POINTS);
      b->stripFirst = ib->getFirstIndex();
      b->stripLength = ib->getStorage().data()[0];
    }
  }
  const bool ready = feedHolds(b, vb, resourceStamp);
  // A stale feed is dropped: a later frame that reads nothing from the
  // buffers must not take it for a current one.
  if (!ready) b->fedStamp = -1;
  b->fedReady = ready;
  b->buffersKnown = true;
  return changed || !ready;
}

void RendererInternal::gatherLights(int32_t scope, FrameWalk& walk) {
  if (walk.world) {
    GetLights(walk.lights, scope, *walk.cache);
  } else {
    GetImmediateLights(walk.lights, scope);
  }
  walk.lightScope = scope;
  walk.lightsGathered = true;
}

bool RendererInternal::drawInFull(Batch* batch, FrameWalk& walk, bool withPoints) {
  Context& ctx = walk.ctx;
  fillContext(batch, ctx);
  ExteriorImpl* app = batch->appearance.get();
  const bool ownProgram = app->getEmulationHash() == 0 && app->getShaderProgram();
  if (!applyBatch(batch, ctx)) return false;
  walk.applied = nullptr;
  if (ownProgram && batch->sprite == nullptr && !walk.validating) {
    walk.applied = app;
    walk.appliedProgram = app->getShaderProgram().get();
    walk.appliedSerial = walk.appliedProgram->getSerial();
    walk.appliedStamp = walk.appliedProgram->getLinkStamp();
    walk.appliedAttributes = walk.appliedProgram->attributes().size();
    // The location of the appearance's one uniform when that is the
    // model-view-projection matrix, else -1.
    const ozm_Vector<int32_t>& mapping = app->uniformMapping();
    walk.appliedMvpOnly = mapping.size() == 1 && mapping[0] == U_MVP ? walk.appliedProgram->uniforms()[0].location : -1;
    walk.appliedKey =
        walk.appliedMvpOnly >= 0 && enableDrawCalls && !limitPrimitiveCountInEachGLDrawCall ? walk.appliedSerial : 0;
  }
  IndexBufferImpl* pIB = batch->ibuffer.get();
  QV_REQUIRE(pIB->getMaxIndex() < batch->vbuffer->getVertexCount(), KW_OZM_EXCEPTION_ILLEGAL_STATE,
             failedCheck("pIB->getMaxIndex() >= batch->vbuffer->getVertexCount()"));
  if (!withPoints && batch->plain && drawReadStrip(*batch)) return true;
  drawIndexBuffer(pIB);
  m_batchPointsMade = true;
  return true;
}

bool RendererInternal::applyBatch(Batch* batch, Context& ctx) {
  OZM_PROFILE_POINT("qv.applyBatch");
  if (!batch->vbuffer || !batch->ibuffer) {
    // What the walk read of the buffers was not read from these.
    batch->buffersKnown = false;
    batch->keptFor = 0;
    batch->indexVersion = -1;
    if (!batch->vbuffer) batch->vbuffer = m_owner->getQuadVB();
    if (!batch->ibuffer) batch->ibuffer = m_owner->getQuadIB();
  }
  ctx.vbuffer = batch->vbuffer.get();
  ExteriorImpl* app = batch->appearance.get();
  const bool needsEmulation = app->getEmulationHash() != 0 || !app->getShaderProgram();
  QV_REQUIRE(!needsEmulation || batch->vbuffer->hasVertices(), KW_OZM_EXCEPTION_ILLEGAL_STATE,
             withMessage("Positions array of VertexBuffer is NULL"));
  const CompositingModeImpl* mode = app->getCompositingMode().get();
  ctx.material = app->getMaterial().get();
  ctx.fog = app->getFog().get();
  ctx.alphaThreshold = mode ? mode->getAlphaThreshold() : 0.0f;
  // Only the scene cache makes batches of sprites, and marks them.
  ctx.sprite = batch->sprite;
  if (ctx.sprite != nullptr) {
    // A sprite shows its own image, whatever textures its appearance has.
    ctx.textures[0] = spriteTexture(ctx.sprite);
    for (uint32_t unit = 1; unit < 8; ++unit) ctx.textures[unit] = nullptr;
  } else {
    for (uint32_t unit = 0; unit < 8; ++unit) ctx.textures[unit] = app->textureOnUnit(unit);
  }
  if (app->isSkinned()) {
    ctx.bones = &app->getSkinningBones();
    ctx.influenceCount = int32_t(app->getInfluencesPerVertex());
  } else {
    ctx.bones = nullptr;
    ctx.influenceCount = 0;
  }
  if (needsEmulation) prepareEmulationProgram(batch, ctx);
  return applyShaderAppearance(batch, app, ctx) != 0;
}

void RendererInternal::GetLights(Lights& lights, int32_t scope, SceneCache& cache) {
  lights.clear();
  const std::vector<boost::intrusive_ptr<LightImpl>>& list = cache.lights();
  // A world without lights, as most frames of a game's menus are.
  if (list.empty()) return;
  for (int32_t mode = 0; mode < 4; ++mode) {
    for (size_t i = list.size(); i-- > 0 && lights.total < Lights::MAX;) {
      LightImpl* light = list[i].get();
      if (light->getMode() != ILight::AMBIENT + mode) continue;
      if ((light->getScope() & scope) == 0 || !light->isRenderingEnabled()) continue;
      lights.lights[lights.total] = light;
      lights.transforms[lights.total].set(*light->getWorldMatrix(cache.getRoot()));
      ++lights.total;
      ++lights.modeCounts[mode];
    }
  }
}

void RendererInternal::GetImmediateLights(Lights& lights, int32_t scope) {
  lights.clear();
  const int32_t stored = m_owner->getStoredLightCount();
  for (int32_t mode = 0; mode < 4; ++mode) {
    for (int32_t i = 0; i < stored && lights.total < Lights::MAX; ++i) {
      LightImpl* light = m_owner->getStoredLight(i);
      // A slot emptied by setLight stays counted: it holds no light to use.
      if (light == nullptr || light->getMode() != ILight::AMBIENT + mode) continue;
      if ((light->getScope() & scope) == 0 || !light->isRenderingEnabled()) continue;
      lights.lights[lights.total] = light;
      lights.transforms[lights.total].set(m_owner->getStoredLightTransform(i));
      ++lights.total;
      ++lights.modeCounts[mode];
    }
  }
}

}  // namespace qv
