/*
 * Holds a vertex buffer whose positions and normals follow the bones of a skinned mesh. Binding a
 * bone to a vertex range records a weight and the mesh-to-bone transform of that moment; update
 * later combines that rest transform with the bone's present one and moves copies of the source's
 * vertices, leaving the source as it was. prepare must run before the caches or the influence
 * table are read, since it sizes them. Bindings live in chunks owned by the buffer, while matrix
 * entries come from a pool shared by the live buffers and freed with the last one.
 */
#include "m3g/m3g_SkinVertexBuffer.h"

#include <cstddef>
#include <cstring>

#include "common/com_Cast.h"
#include "common/com_Heap.h"
#include "common/com_Ref.h"
#include "m3g/m3g_Node.h"
#include "m3g/m3g_Require.h"
#include "m3g/m3g_SkinnedMesh.h"
#include "m3g/m3g_VertexArray.h"

namespace {

// Bone-matrix entries no skin buffer uses, shared by all of them.
m3g_BoneMatrix* freeEntries = nullptr;

// Takes an entry from the pool, or from the heap when the pool is empty. A pooled entry still
// carries its last user's link, bone and matrix, so all three are reset. Null means out of memory,
// with the exception raised.
m3g_BoneMatrix* takeEntry() {
  m3g_BoneMatrix* entry = freeEntries;
  if (entry != nullptr) {
    freeEntries = entry->next;
  } else {
    entry = static_cast<m3g_BoneMatrix*>(com_Heap::alloc(sizeof(m3g_BoneMatrix), "", 0));
    if (!m3g_require(entry != nullptr, com_Exception::OutOfMemoryError)) return nullptr;
  }
  entry->next = nullptr;
  entry->bone = nullptr;
  entry->matrix.setIdentity();
  return entry;
}

// Pushes the entries one by one on the pool. The successor is read first because the push
// overwrites the entry's link. An empty list is fine.
void giveBack(m3g_BoneMatrix* list) {
  while (list != nullptr) {
    m3g_BoneMatrix* following = list->next;
    list->next = freeEntries;
    freeEntries = list;
    list = following;
  }
}

void freePool() {
  while (freeEntries != nullptr) {
    m3g_BoneMatrix* following = freeEntries->next;
    com_Heap::free(freeEntries, "", 0);
    freeEntries = following;
  }
}

// Orders bones by address. The order has no meaning of its own: it only brings bindings of one
// bone next to each other, so that update can build one matrix for the whole group.
bool ranksHigher(const m3g_Node* a, const m3g_Node* b) {
  return reinterpret_cast<std::uintptr_t>(a) > reinterpret_cast<std::uintptr_t>(b);
}

// Room for the chunk header before the bindings, keeping their alignment.
constexpr std::size_t ChunkHeader =
    (sizeof(void*) * 2 + alignof(m3g_BoneBinding) - 1) / alignof(m3g_BoneBinding) * alignof(m3g_BoneBinding);

// The two tests are independent rather than else-if, so that the first vertex after a reset can
// set both ends of the box.
void widen(int32_t minimum[3], int32_t maximum[3], const int32_t* p) {
  for (int axis = 0; axis < 3; ++axis) {
    if (p[axis] < minimum[axis]) minimum[axis] = p[axis];
    if (p[axis] > maximum[axis]) maximum[axis] = p[axis];
  }
}

// wa of a pair of bindings in 16.16. Integer arithmetic keeps the exact
// fraction while the product cannot overflow; larger weights go through
// float. Weights summing to 0 share the vertex evenly.
int32_t firstShare(int32_t a, int32_t b) {
  const int64_t sum = int64_t{a} + b;
  if (sum == 0) return 0x8000;
  // Weights 1 and 2 give 65536 / 3 = 21845, and weights 30 and 10 give 49152, which is 0.75. The
  // division truncates; the caller gives the remainder to the other binding, so nothing is lost.
  if (a <= 10000 && b <= 10000) return static_cast<int32_t>(int64_t{a} * 65536 / sum);
  return static_cast<int32_t>(static_cast<float>(a) / static_cast<float>(sum) * 65536.0f);
}

}  // namespace

// Buffers now alive. The destructor that brings it to 0 also empties the shared pool.
int32_t m3g_SkinVertexBuffer::liveCount = 0;

com_ClassInfo* m3g_SkinVertexBuffer::getClassInfo() {
  return com_ClassInfo::define<m3g_SkinVertexBuffer, m3g_VertexBuffer>("m3g_SkinVertexBuffer");
}

com_ClassInfo* m3g_SkinVertexBuffer::getClass() const { return getClassInfo(); }

m3g_SkinVertexBuffer::m3g_SkinVertexBuffer(m3g_SkinnedMesh* mesh, m3g_VertexBuffer* sourceBuffer) : owner(mesh) {
  ++liveCount;
  com_store(&source, sourceBuffer);
}

// The bindings lie inside the chunks, so freeing the chunks releases them without walking the
// list. The rest matrices go back to the pool before the count is checked; otherwise the last
// buffer's entries would enter the pool after it was emptied.
m3g_SkinVertexBuffer::~m3g_SkinVertexBuffer() {
  while (m_chunks != nullptr) {
    BindingChunk* following = m_chunks->next;
    com_Heap::free(m_chunks, "", 0);
    m_chunks = following;
  }
  giveBack(restMatrices);
  restMatrices = nullptr;
  if (--liveCount == 0) freePool();
  com_clear(&source);
  com_Heap::free(influences, "", 0);
}

// Bones move neither texture coordinates nor colours, so these getters answer from the source and
// keep no copy here.
bool m3g_SkinVertexBuffer::getTexCoord(int32_t vertex, int32_t unit, int32_t* s, int32_t* t) {
  return source != nullptr && source->getTexCoord(vertex, unit, s, t);
}

// The skinned positions; a factor other than 1.0 (the renderer's rule for
// tiny nodes) scales them like any buffer's.
const uint8_t* m3g_SkinVertexBuffer::getColorsBytes(int32_t alphaFactor) {
  return source != nullptr ? source->getColorsBytes(alphaFactor) : nullptr;
}

const int32_t* m3g_SkinVertexBuffer::getTexCoordsFixed(int32_t unit) {
  return source != nullptr ? source->getTexCoordsFixed(unit) : nullptr;
}

// Makes one block for a whole batch: the header, then `count` bindings in a row, uninitialised.
// Blocks are neither moved nor freed before the destructor, so the list and the influence table
// may hold plain pointers to bindings.
m3g_BoneBinding* m3g_SkinVertexBuffer::allocateBindings(int32_t count) {
  const std::size_t bytes = ChunkHeader + sizeof(m3g_BoneBinding) * static_cast<std::size_t>(count);
  void* block = com_Heap::alloc(bytes, "", 0);
  if (!m3g_require(block != nullptr, com_Exception::OutOfMemoryError)) return nullptr;
  BindingChunk* chunk = static_cast<BindingChunk*>(block);
  chunk->next = m_chunks;
  chunk->used = count;
  m_chunks = chunk;
  return reinterpret_cast<m3g_BoneBinding*>(static_cast<char*>(block) + ChunkHeader);
}

bool m3g_SkinVertexBuffer::computeRestMatrix(m3g_Node* bone, Matrix4* out) const {
  // From the mesh to the bone at the moment of binding.
  return m3g_Node::getTransformToParentOf(owner, bone, out);
}

// Null when the bone has no entry; skinMatrixOf and copyBindings both take that as the identity.
const Matrix4* m3g_SkinVertexBuffer::findRestMatrix(const m3g_Node* bone) const {
  for (const m3g_BoneMatrix* e = restMatrices; e != nullptr; e = e->next)
    if (e->bone == bone) return &e->matrix;
  return nullptr;
}

// Keeps one entry a bone, ascending by address. The walk stops at the first entry not below
// `bone`: either the bone's own, whose matrix is overwritten, or the place to insert a new one.
// Binding a bone again therefore replaces the rest transform for its earlier bindings too. When no
// entry can be had the list is unchanged.
bool m3g_SkinVertexBuffer::storeRestMatrix(m3g_Node* bone, const Matrix4& rest) {
  m3g_BoneMatrix** at = &restMatrices;
  while (*at != nullptr && ranksHigher(bone, (*at)->bone)) at = &(*at)->next;
  if (*at == nullptr || (*at)->bone != bone) {
    m3g_BoneMatrix* entry = takeEntry();
    if (entry == nullptr) return false;
    entry->bone = bone;
    entry->next = *at;
    *at = entry;
  }
  (*at)->matrix.copy(rest);
  return true;
}

void m3g_SkinVertexBuffer::insertBinding(m3g_BoneBinding* binding) {
  // Inclusive ranges overlap when each starts no later than the other ends: 0..9 and 10..19 do
  // not, 0..9 and 9..12 do. This runs before the binding is linked, or it would be found to
  // overlap itself. One overlap settles the matter, so the search ends there.
  for (const m3g_BoneBinding* b = bindings; b != nullptr && disjoint; b = b->next) {
    if (binding->firstVertex <= b->lastVertex && b->firstVertex <= binding->lastVertex) disjoint = 0;
  }
  // Descending by bone address, a new binding going ahead of those of the same bone. update relies
  // on equal bones being neighbours.
  m3g_BoneBinding** at = &bindings;
  while (*at != nullptr && ranksHigher((*at)->bone, binding->bone)) at = &(*at)->next;
  binding->next = *at;
  *at = binding;
  bindingsChanged = 1;
}

bool m3g_SkinVertexBuffer::addBinding(m3g_Node* bone, int32_t weight, int32_t first, int32_t count) {
  const int32_t triple[3] = {first, count, weight};
  return addBindings(&bone, triple, 1) == 1;
}

// Each triple is first vertex, vertex count, weight. Returns how many bindings were added: the
// first bad entry or failure ends the batch, and those before it stay bound. Places of the block
// left over are simply not linked.
int32_t m3g_SkinVertexBuffer::addBindings(m3g_Node* const* bones, const int32_t* triples, int32_t count) {
  if (!m3g_require(count >= 0 && (count == 0 || (bones != nullptr && triples != nullptr)),
                   com_Exception::NullPointerException))
    return 0;
  if (count == 0) return 0;
  m3g_BoneBinding* block = allocateBindings(count);
  if (block == nullptr) return 0;
  const com_Exception::Mark mark = com_Exception::mark();
  int32_t added = 0;
  for (int32_t i = 0; i < count; ++i) {
    m3g_Node* bone = bones[i];
    const int32_t first = triples[3 * i];
    const int32_t vertices = triples[3 * i + 1];
    // Vertex numbers are stored in 16 bits, so the last one may be at most 65535: first 65535 with
    // count 1 passes, with count 2 it is refused. The sum is taken in 64 bits because two large
    // 32-bit values could overflow.
    if (!m3g_require(bone != nullptr, com_Exception::NullPointerException) ||
        !m3g_require(first >= 0 && vertices >= 1 && int64_t{first} + vertices - 1 <= 65535,
                     com_Exception::IndexOutOfBoundsException))
      break;
    Matrix4 rest;
    // The rest matrix is stored before the binding is linked, so a linked binding has one. The
    // mark also catches an exception raised inside these calls that their results do not show.
    if (!computeRestMatrix(bone, &rest) || !storeRestMatrix(bone, rest) || com_Exception::raisedSince(mark)) break;
    m3g_BoneBinding* binding = &block[added++];
    binding->next = nullptr;
    binding->bone = bone;
    binding->weight = triples[3 * i + 2];
    binding->firstVertex = static_cast<uint16_t>(first);
    binding->lastVertex = static_cast<uint16_t>(first + vertices - 1);
    binding->skinMatrix = nullptr;
    insertBinding(binding);
  }
  return added;
}

// Rebinds the bindings of `from` to this buffer, for a duplicated mesh. A bone that was duplicated
// is replaced by its copy; one outside the duplicated part stays shared with the source.
void m3g_SkinVertexBuffer::copyBindings(const m3g_SkinVertexBuffer* from) {
  int32_t count = 0;
  for (const m3g_BoneBinding* b = from->bindings; b != nullptr; b = b->next) ++count;
  if (count == 0) return;
  m3g_BoneBinding* block = allocateBindings(count);
  if (block == nullptr) return;
  int32_t i = 0;
  for (const m3g_BoneBinding* b = from->bindings; b != nullptr; b = b->next) {
    com_Ref<m3g_Object3D> copy;
    m3g_Object3D::findDuplicate(b->bone, copy.slot());
    // The duplicate table holds the copy until the duplicate ends, and the
    // copied skeleton holds it afterwards.
    m3g_Node* bone = copy ? static_cast<m3g_Node*>(copy.get()) : b->bone;
    // The rest transforms are the source's: they describe the pose at
    // binding time, which the copied skeleton need not be in any more.
    const Matrix4* rest = from->findRestMatrix(b->bone);
    Matrix4 identity;
    identity.setIdentity();
    if (!storeRestMatrix(bone, rest != nullptr ? *rest : identity)) return;
    m3g_BoneBinding* binding = &block[i++];
    *binding = *b;
    // The struct copy brought along the source's list link and matrix pointer, which belong to the
    // other buffer.
    binding->next = nullptr;
    binding->bone = bone;
    binding->skinMatrix = nullptr;
    insertBinding(binding);
  }
}

// Gives each vertex its two heaviest bindings, in slots 2v and 2v + 1, null where there are fewer.
// Ranges are cut at the vertex count here, because update checks them only after prepare.
void m3g_SkinVertexBuffer::fillInfluences() {
  const int32_t n = vertexCount;
  std::memset(influences, 0, sizeof(m3g_BoneBinding*) * 2 * static_cast<std::size_t>(n));
  for (m3g_BoneBinding* b = bindings; b != nullptr; b = b->next) {
    for (int32_t v = b->firstVertex; v <= b->lastVertex && v < n; ++v) {
      m3g_BoneBinding** slots = influences + 2 * v;
      if (slots[0] == nullptr) {
        slots[0] = b;
      } else if (slots[1] == nullptr) {
        slots[1] = b;
      } else {
        // With weights 5 and 3 held, a binding of weight 4 replaces the 3. An equal weight does
        // not displace one already held, so ties go to the binding earlier in the list.
        const int lighter = slots[0]->weight <= slots[1]->weight ? 0 : 1;
        if (b->weight > slots[lighter]->weight) slots[lighter] = b;
      }
    }
  }
}

// Brings the cache sizes and the influence table up to date, but leaves the vertex data to update.
// `rebuilt` tells update that it must skin again even if no bone moved.
bool m3g_SkinVertexBuffer::prepare(bool* rebuilt) {
  *rebuilt = false;
  if (source == nullptr) return false;
  const com_Exception::Mark mark = com_Exception::mark();
  const m3g_VertexArray* sourcePositions = source->positions;
  if (sourcePositions != nullptr && (positionCache == nullptr || sourcePositions->version != m_positionsVersion)) {
    // 0x10000 is 1.0 in 16.16: the source is asked for unscaled positions. The vertex count is
    // read only after this call has succeeded.
    if (source->getPositionsFixed(0x10000) == nullptr || com_Exception::raisedSince(mark)) return false;
    vertexCount = source->vertexCount;
    com_Heap::free(positionCache, "", 0);
    positionCache = static_cast<int32_t*>(com_Heap::alloc(sizeof(int32_t) * 3 * vertexCount, "", 0));
    if (!m3g_require(positionCache != nullptr, com_Exception::OutOfMemoryError)) return false;
    // Noted only once the allocation has succeeded; after a failure the null cache makes the next
    // call try again.
    m_positionsVersion = sourcePositions->version;
    *rebuilt = true;
  }
  m3g_VertexArray* sourceNormals = source->normals;
  if (sourceNormals != nullptr && (normalCache == nullptr || sourceNormals->version != m_normalsVersion)) {
    if (source->getNormalsFixed() == nullptr || com_Exception::raisedSince(mark)) return false;
    com_Heap::free(normalCache, "", 0);
    normalCache = static_cast<int32_t*>(com_Heap::alloc(sizeof(int32_t) * 3 * source->vertexCount, "", 0));
    if (!m3g_require(normalCache != nullptr, com_Exception::OutOfMemoryError)) return false;
    com_store(&normals, sourceNormals);
    m_normalsVersion = sourceNormals->version;
    *rebuilt = true;
  }
  // The table is filled again when a binding was added or when it is too small for the vertices.
  // It only grows, so a smaller vertex count keeps the larger block.
  if (bindingsChanged || influenceCapacity < vertexCount) {
    if (influenceCapacity < vertexCount) {
      com_Heap::free(influences, "", 0);
      influenceCapacity = 0;
      influences = static_cast<m3g_BoneBinding**>(
          com_Heap::alloc(sizeof(m3g_BoneBinding*) * 2 * static_cast<std::size_t>(vertexCount), "", 0));
      if (!m3g_require(influences != nullptr, com_Exception::OutOfMemoryError)) return false;
      influenceCapacity = vertexCount;
    }
    fillInfluences();
    bindingsChanged = 0;
    *rebuilt = true;
  }
  return true;
}

bool m3g_SkinVertexBuffer::anyBoneMoved() const {
  for (const m3g_BoneBinding* b = bindings; b != nullptr; b = b->next)
    if (b->bone->globalInvalid) return true;
  return false;
}

namespace {

// Inv x (the bone's global transform) x (its rest transform): from the
// mesh at rest to the mesh as the bone now stands.
void skinMatrixOf(const Matrix4& inverseMesh, m3g_Node* bone, m3g_Node* reference, const Matrix4* rest, Matrix4* out) {
  Matrix4 boneGlobal;
  bone->getGlobalTransform(reference)->toMatrix4(&boneGlobal);
  out->copy(inverseMesh);
  // A point of the mesh goes through the rest transform first and the inverse last. With the mesh
  // at the origin and a bone bound at x = 5, rest shifts by -5; if the bone now stands at x = 7, a
  // vertex at 6 goes to 1 and then to 8, moved by 2 as the bone was.
  out->postMultiply(boneGlobal);
  if (rest != nullptr) out->postMultiply(*rest);
}

}  // namespace

// Skins the source's vertices into this buffer's caches, as seen from the mesh. Returns false with
// an exception raised when the mesh has no positions, its transform has no inverse, or a binding
// reaches past the last vertex.
bool m3g_SkinVertexBuffer::update(m3g_Node* reference) {
  if (!m3g_require(owner != nullptr && source != nullptr && source->positions != nullptr,
                   com_Exception::IllegalStateException))
    return false;
  const com_Exception::Mark mark = com_Exception::mark();
  bool rebuilt = false;
  if (!prepare(&rebuilt) || com_Exception::raisedSince(mark)) return false;
  // Nothing that shapes the result has changed, so the vertices of the last update still stand.
  if (!rebuilt && !anyBoneMoved()) return true;
  Matrix4 inverseMesh;
  // Mesh and bones are measured against the same reference, so a motion they share cancels out in
  // skinMatrixOf.
  owner->getGlobalTransform(reference)->toMatrix4(&inverseMesh);
  if (!m3g_require(inverseMesh.invert() != 0, com_Exception::ArithmeticException)) return false;
  const int32_t n = vertexCount;
  // The disjoint path below writes through each range without cutting it at n, so a range that is
  // too long must be refused here.
  for (const m3g_BoneBinding* b = bindings; b != nullptr; b = b->next)
    if (!m3g_require(b->lastVertex < n, com_Exception::IllegalStateException)) return false;
  const int32_t* sourcePositions = source->getPositionsFixed(0x10000);
  const int32_t* sourceNormals = normalCache != nullptr ? source->getNormalsFixed() : nullptr;
  if (sourcePositions == nullptr || com_Exception::raisedSince(mark)) return false;
  // The vertices are moved in place, so each update starts again from the source's; otherwise the
  // new motion would be added to that of the last update.
  std::memcpy(positionCache, sourcePositions, sizeof(int32_t) * 3 * static_cast<std::size_t>(n));
  if (sourceNormals != nullptr)
    std::memcpy(normalCache, sourceNormals, sizeof(int32_t) * 3 * static_cast<std::size_t>(n));
  int32_t* normalsOut = sourceNormals != nullptr ? normalCache : nullptr;
  boundsChanged();
  if (disjoint) {
    // One matrix a bone, each vertex moved once, in binding order.
    const m3g_Node* previous = nullptr;
    Matrix4 m;
    for (const m3g_BoneBinding* b = bindings; b != nullptr; b = b->next) {
      // Bindings of one bone are neighbours in the list, so comparing with the previous bone is
      // enough to build each matrix once.
      if (b->bone != previous) {
        skinMatrixOf(inverseMesh, b->bone, reference, findRestMatrix(b->bone), &m);
        previous = b->bone;
      }
      for (int32_t v = b->firstVertex; v <= b->lastVertex; ++v) {
        int32_t* p = positionCache + 3 * v;
        m.transformPoint(&p[0], &p[1], &p[2]);
        if (normalsOut != nullptr)
          m.transformDirection(&normalsOut[3 * v], &normalsOut[3 * v + 1], &normalsOut[3 * v + 2]);
      }
    }
  } else {
    // Ranges overlap, so a vertex may need two matrices at once: one is made for each bone and
    // kept until all vertices are done. The newest is at the head, which is the only one to
    // compare with, as equal bones are neighbours.
    m3g_BoneMatrix* matrices = nullptr;
    for (m3g_BoneBinding* b = bindings; b != nullptr; b = b->next) {
      if (matrices == nullptr || matrices->bone != b->bone) {
        m3g_BoneMatrix* entry = takeEntry();
        if (entry == nullptr) {
          giveBack(matrices);
          return false;
        }
        entry->bone = b->bone;
        skinMatrixOf(inverseMesh, b->bone, reference, findRestMatrix(b->bone), &entry->matrix);
        entry->next = matrices;
        matrices = entry;
      }
      b->skinMatrix = &matrices->matrix;
    }
    Matrix4 blended;
    for (int32_t v = n - 1; v >= 0; --v) {
      const m3g_BoneBinding* a = influences[2 * v];
      const m3g_BoneBinding* c = influences[2 * v + 1];
      // No bone holds this vertex; it keeps the source position copied above.
      if (a == nullptr) continue;
      // A sole binding moves its vertex fully, whatever its weight.
      const Matrix4* m = a->skinMatrix;
      if (c != nullptr) {
        const int32_t wa = firstShare(a->weight, c->weight);
        // The second share is taken as the rest of 0x10000, so the two sum to exactly 1.0 however
        // the first was rounded.
        blended.setWeightedSum(wa, *a->skinMatrix, 0x10000 - wa, *c->skinMatrix);
        m = &blended;
      }
      int32_t* p = positionCache + 3 * v;
      m->transformPoint(&p[0], &p[1], &p[2]);
      if (normalsOut != nullptr)
        m->transformDirection(&normalsOut[3 * v], &normalsOut[3 * v + 1], &normalsOut[3 * v + 2]);
    }
    // The matrices return to the pool for reuse, so the bindings must not go on pointing at them.
    for (m3g_BoneBinding* b = bindings; b != nullptr; b = b->next) b->skinMatrix = nullptr;
    giveBack(matrices);
  }
  // The box culls the mesh, and a vertex no bone moves is drawn where it
  // lies: a box of the moved vertices alone would cull a mesh whose unbound
  // part is in view. So it holds every vertex, moved or not.
  resetBounds(boundsMin, boundsMax);
  for (int32_t v = 0; v < n; ++v) widen(boundsMin, boundsMax, positionCache + 3 * v);
  return true;
}

// Lists the vertices that the bone's bindings of positive weight cover. With either array null it
// only returns the count, so a caller can ask first, then pass arrays of that size.
int32_t m3g_SkinVertexBuffer::getBoneVertices(const m3g_Node* bone, int32_t* indices, float* weights, int32_t length) {
  bool rebuilt = false;
  if (!prepare(&rebuilt)) return 0;
  const int32_t n = vertexCount;
  int32_t count = 0;
  for (const m3g_BoneBinding* b = bindings; b != nullptr; b = b->next) {
    if (b->bone != bone || b->weight <= 0) continue;
    for (int32_t v = b->firstVertex; v <= b->lastVertex && v < n; ++v) ++count;
  }
  if (indices == nullptr || weights == nullptr) return count;
  // Too short an array is refused before anything is written.
  if (!m3g_require(length >= count, com_Exception::IllegalArgumentException)) return 0;
  int32_t k = 0;
  for (const m3g_BoneBinding* b = bindings; b != nullptr; b = b->next) {
    if (b->bone != bone || b->weight <= 0) continue;
    for (int32_t v = b->firstVertex; v <= b->lastVertex && v < n; ++v, ++k) {
      indices[k] = v;
      const m3g_BoneBinding* first = influences[2 * v];
      const m3g_BoneBinding* second = influences[2 * v + 1];
      // A vertex with one influence follows it fully, as in update, so it reports 1.0 rather than
      // the raw weight.
      if (second == nullptr) {
        weights[k] = 1.0f;
      } else {
        const float sum = static_cast<float>(first->weight) + static_cast<float>(second->weight);
        weights[k] += sum != 0.0f ? static_cast<float>(b->weight) / sum : 0.0f;
      }
    }
  }
  return count;
}
