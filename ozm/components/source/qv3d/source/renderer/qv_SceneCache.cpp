#include "renderer/qv_SceneCache.h"

#include <algorithm>
#include <new>

#include "core/qv_Throw.h"
#include "ozm_Error.h"
#include "qv_Billboard.h"
#include "qv_ClassId.h"
#include "qv_RasterText.h"
#include "qv_Scene.h"
#include "qv_Set.h"

namespace qv {

namespace {

bool hasClassBits(int32_t type, int32_t classId) { return (type & classId) == classId; }

Batch& newBatch(std::vector<Batch>& batches) {
  try {
    batches.emplace_back();
  } catch (const std::bad_alloc&) {
    fail(KW_OZM_EXCEPTION_OUT_OF_MEMORY, failedCheck("!batch"), __FILE__, __LINE__);
  }
  return batches.back();
}

}  // namespace

SceneCache::SceneCache(SceneNodeImpl* root) : m_root(root) { m_lights.reserve(8); }

SceneCache::~SceneCache() { clear(); }

RenderList* SceneCache::makeForWorld(SceneImpl* world) { return new (std::nothrow) SceneCache(world); }

void SceneCache::update(SceneNodeImpl* node) {
  clear();
  // The new batches hold no matrices yet: the next walk takes them all.
  m_matricesBehind = false;
  // Appended in walk order, listed the other way round; also what a walk
  // stopped by an exception collected, which the next frame draws.
  struct ListOrder {
    SceneCache& cache;
    ~ListOrder() {
      std::reverse(cache.m_batches.begin(), cache.m_batches.end());
      cache.m_walkSkippable = std::all_of(cache.m_batches.begin(), cache.m_batches.end(), [](const Batch& b) {
        return b.source == nullptr && b.sprite == nullptr && b.vbuffer && b.ibuffer;
      });
    }
  } listOrder{*this};
  create(node);
}

void SceneCache::create(SceneNodeImpl* node) {
  if (node == nullptr) return;
  const int32_t type = node->getO3DType();
  if (type == O3D_Camera) return;
  if (!node->isRenderingEnabled()) return;  // hides the whole subtree, lights too
  if (hasClassBits(type, O3D_Set)) {
    SetImpl* group = static_cast<SetImpl*>(node);
    // The count is taken once: a group that shrinks during the walk makes
    // getChild throw the index exception.
    const int32_t count = group->getChildCount();
    for (int32_t i = 0; i < count; ++i) create(group->getChild(i));
    return;
  }
  if (type == O3D_Light) {
    m_lights.push_back(boost::intrusive_ptr<LightImpl>(static_cast<LightImpl*>(node)));
    return;
  }
  if (hasClassBits(type, O3D_Mesh)) {
    MeshBatchSource* mesh = dynamic_cast<MeshBatchSource*>(node);
    if (mesh != nullptr) insert(node, *mesh);
    return;
  }
  if (type == O3D_Billboard) insertSprite(static_cast<BillboardImpl*>(node));
  if (type == O3D_RasterText) insertText(static_cast<RasterTextImpl*>(node));
}

void SceneCache::insertText(RasterTextImpl* text) {
  // Listed in reverse renderable order.
  for (int32_t i = 0; i < text->getRenderableCount(); ++i) {
    boost::intrusive_ptr<ExteriorImpl> appearance = text->getExterior(i);
    if (!appearance) continue;
    Batch& batch = newBatch(m_batches);
    batch.node = text;
    batch.appearance = appearance;
    batch.ibuffer = text->getIndexBuffer(i);
    batch.vbuffer = text->getVertexBuffer(i);
  }
}

void SceneCache::insertSprite(BillboardImpl* sprite) {
  // A sprite without appearance or with an empty crop shows nothing; the
  // changes that make it show something bump the scene version.
  if (!sprite->getExterior() || sprite->getCropWidth() == 0 || sprite->getCropHeight() == 0) return;
  Batch& batch = newBatch(m_batches);
  batch.node = sprite;
  batch.sprite = sprite;
  batch.appearance = sprite->getExterior();
  // No buffers: the renderer draws the unit quad, placed and sized by the
  // sprite's crop and scaled flag.
}

void SceneCache::insert(SceneNodeImpl* meshNode, MeshBatchSource& mesh) {
  VertexBufferImpl* vertices = mesh.getDrawnVertexBuffer();
  // From the last submesh down: listed, the mesh's batches are in submesh
  // order ahead of everything met before.
  for (int32_t i = mesh.getSubmeshCount() - 1; i >= 0; --i) {
    ExteriorImpl* appearance = mesh.getSubmeshAppearance(i);
    if (appearance == nullptr) continue;
    Batch& batch = newBatch(m_batches);
    batch.node = meshNode;
    batch.appearance = appearance;
    batch.ibuffer = mesh.getSubmeshIndexBuffer(i);
    batch.vbuffer = vertices;
    batch.source = mesh.preparesDraw() ? &mesh : nullptr;
  }
}

void SceneCache::clear() {
  m_lights.clear();
  m_lights.shrink_to_fit();
  m_ordered.clear();
  m_ordered.shrink_to_fit();
  m_orderKind = ORDER_NONE;
  m_bufferReads = BufferReads();
  m_sortKeys = SortKeys();
  m_walkMark = WalkMark();
  m_walkSkippable = false;
  m_readNotes.clear();
  m_readNotes.shrink_to_fit();
  m_readNotesComplete = false;
  // The records point into the batches.
  m_keptRun = KeptRun();
  m_keptDraws.clear();
  m_keptDraws.shrink_to_fit();
  m_batches.clear();
  m_batches.shrink_to_fit();
}

void SceneCache::startReadNotes() {
  m_readNotes.clear();
  m_readNotesComplete = true;
}

void SceneCache::noteReads(const Batch& batch) {
  if (!m_readNotesComplete) return;
  const VertexBufferImpl* vb = batch.vbuffer.get();
  m_readNotes.push_back(vb);
  m_readNotes.push_back(batch.ibuffer.get());
  const VertexArrayImpl* arrays[] = {vb->getPositions(nullptr).get(), vb->getNormals().get(),
                                     vb->getColors().get(),           vb->getPointSizes().get(),
                                     vb->getBoneIndices().get(),      vb->getBoneWeights().get()};
  for (const VertexArrayImpl* array : arrays) {
    if (array != nullptr) m_readNotes.push_back(array);
  }
  for (int32_t unit = 0; unit < VertexBufferImpl::NUM_TEXTURE_UNITS; ++unit) {
    if (vb->hasTexCoords(unit)) m_readNotes.push_back(vb->getTexCoords(unit, nullptr).get());
  }
  for (int32_t k = 0; k < vb->getAttribInfoCount(); ++k) {
    if (vb->getAttribInfo(k).array) m_readNotes.push_back(vb->getAttribInfo(k).array.get());
  }
}

bool SceneCache::noneReadChanged(uint32_t from, uint32_t to) const {
  // A few changes are looked through; past that a walk that reads every
  // batch's buffers again costs less than the search.
  constexpr uint32_t kMostChanges = 8;
  static_assert(kMostChanges < kDrawDataLogLength);
  if (!m_readNotesComplete || to - from > kMostChanges) return false;
  for (uint32_t at = from; at != to; ++at) {
    const void* changed = drawDataChangeFrom(at);
    if (std::find(m_readNotes.begin(), m_readNotes.end(), changed) != m_readNotes.end()) return false;
  }
  return true;
}

bool batchGoesBefore(const Batch* x, const Batch* y) {
  const int32_t lx = layerOf(x);
  const int32_t ly = layerOf(y);
  if (lx != ly) return lx < ly;
  const bool bx = isBlended(x);
  const bool by = isBlended(y);
  if (!bx) return by;
  return by && x->depthKey > y->depthKey;
}

namespace {

// batchGoesBefore over the keys batchQuickSort took.
bool goesBeforeByKeys(const Batch* x, const Batch* y) {
  if (x->sortLayer != y->sortLayer) return x->sortLayer < y->sortLayer;
  if (!x->sortBlended) return y->sortBlended;
  return y->sortBlended && x->depthKey > y->depthKey;
}

void quickSortByKeys(Batch** items, int32_t last) {
  for (;;) {
    const int32_t mid = last / 2;
    Batch* pivot = items[mid];
    int32_t i = 0;
    int32_t j = last;
    for (;;) {
      while (i != mid && goesBeforeByKeys(items[i], pivot)) ++i;
      while (j != mid && goesBeforeByKeys(pivot, items[j])) --j;
      if (i > j) break;
      Batch* swapped = items[i];
      items[i] = items[j];
      items[j] = swapped;
      ++i;
      --j;
      if (i > j) break;
    }
    if (j > 0) quickSortByKeys(items, j);
    if (i >= last) return;
    items += i;
    last -= i;
  }
}

}  // namespace

void batchQuickSort(Batch** items, int32_t last) {
  for (int32_t k = 0; k <= last; ++k) takeSortKeys(items[k]);
  quickSortByKeys(items, last);
}

}  // namespace qv
