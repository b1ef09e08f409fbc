/*
 * Implements what scene-graph nodes share: cached global transforms, inherited alpha, switches,
 * alignment, duplication and walks along the parent links. A global transform is composed on
 * demand from the parent's product and the node's own composite, then kept with a record of where
 * the product stopped. Alignment is stored first by setAlignment and turned into an orientation
 * only when align runs. Duplication copies the node, hands the copy over and then registers it, so
 * that alignment references can be redirected to nodes already copied. Most walks end at a null
 * parent, which marks the root.
 */
#include "m3g/m3g_Node.h"

#include <cstdio>

#include "common/com_Cast.h"
#include "common/com_Ref.h"
#include "m3g/m3g_AnimationTrack.h"
#include "m3g/m3g_Fixed.h"
#include "m3g/m3g_RenderQueue.h"
#include "m3g/m3g_Require.h"
#include "math/Matrix4.h"
#include "math/fx_Math.h"

namespace {

// The vector that an alignment target names, in 16.16-ready floats.
void targetVector(int32_t target, float v[4]) {
  // The fourth component decides how a matrix acts on the vector: ORIGIN is a point (1), which
  // translation moves, while an axis is a direction (0), which is only turned and scaled.
  v[0] = v[1] = v[2] = v[3] = 0.0f;
  switch (target) {
    case m3g_Node::ORIGIN: v[3] = 1.0f; break;
    case m3g_Node::X_AXIS: v[0] = 1.0f; break;
    case m3g_Node::Y_AXIS: v[1] = 1.0f; break;
    case m3g_Node::Z_AXIS: v[2] = 1.0f; break;
    default: break;
  }
}

}  // namespace

com_ClassInfo* m3g_Node::getClassInfo() { return com_ClassInfo::define<m3g_Node, m3g_Transformable>("m3g_Node"); }

com_ClassInfo* m3g_Node::getClass() const { return getClassInfo(); }

// zReference and yReference still name the source's nodes here; registerCopyOf redirects them. The
// parent and sibling links keep their null defaults, so the copy starts outside any group.
m3g_Node::m3g_Node(const m3g_Node& source)
    : m3g_Transformable(source),
      scope(source.scope),
      inheritedAlpha(source.inheritedAlpha),
      flags(source.flags),
      alphaFactor(source.alphaFactor),
      zReference(source.zReference),
      yReference(source.yReference) {}

// Gives up the counted link to the next sibling; if that was the last reference, the sibling goes
// too and the release runs on down the list.
m3g_Node::~m3g_Node() { com_clear(&nextSibling); }

void m3g_Node::registerCopyOf(m3g_Node* source) {
  source->duplicateCopy = this;
  registerDuplicate(source, this);
  m3g_Node** references[2] = {&zReference, &yReference};
  for (m3g_Node** reference : references) {
    if (*reference == nullptr) continue;
    com_Ref<m3g_Object3D> copy;
    // An alignment to a node outside the duplicated subtree finds no pair and becomes null, as
    // does one to a node copied later.
    findDuplicate(*reference, copy.slot());
    // The table holds the copy, so the plain pointer stays valid for the
    // rest of the operation; afterwards it is the caller's subtree.
    *reference = static_cast<m3g_Node*>(copy.get());
  }
}

bool m3g_Node::isCompatible(const m3g_AnimationTrack* track) const {
  switch (track->targetProperty) {
    case m3g_ALPHA:
    case m3g_PICKABILITY:
    case m3g_VISIBILITY: return true;
    default: return m3g_Transformable::isCompatible(track);
  }
}

void m3g_Node::updateProperty(int32_t property, const float* values, int32_t componentCount, uint8_t* handled) {
  *handled = 1;
  switch (property) {
    case m3g_PICKABILITY:
      // Animated switches arrive as floats, and 0.5 is the border: 0.5 turns picking on, 0.49
      // turns it off. Unlike visibility, this leaves the render queues alone.
      if (values[0] >= 0.5f)
        flags |= PickingBit;
      else
        flags &= static_cast<uint8_t>(~PickingBit);
      break;
    case m3g_VISIBILITY: setRenderingEnable(values[0] >= 0.5f); break;
    // The clamp lets NaN through; the saturating conversion makes it 0.
    case m3g_ALPHA: setAlphaFactor(m3g_toFixedSaturated(m3g_clamp01(values[0]))); break;
    // The base class may overwrite the handled mark set above when it does not know the property.
    default: m3g_Transformable::updateProperty(property, values, componentCount, handled); break;
  }
}

void m3g_Node::dumpAs(int32_t indent, const char* kind) {
  char text[64];
  // The cast keeps only the low 32 bits of the address, so on a 64-bit platform the dump shows a
  // shortened one.
  std::snprintf(text, sizeof text, "%s 0x%X", kind, static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(this)));
  dumpLine(indent, text);
}

void m3g_Node::dump(int32_t indent, int32_t /*scopeMask*/, bool /*onlyEnabled*/) { dumpAs(indent, "O3D_NODE"); }

int32_t m3g_Node::getClassBits() const { return m3g_BITS_NODE; }

bool m3g_Node::adoptCopy(m3g_Node* copy, m3g_Object3D** out) {
  if (copy == nullptr) {
    com_Exception::raise(com_Exception::OutOfMemoryError);
    com_clear(out);
    return false;
  }
  com_store(out, copy);
  // Registration follows the store, so the caller's slot already refers to the copy while its
  // references are being redirected.
  copy->registerCopyOf(this);
  return true;
}

void m3g_Node::duplicateImpl(m3g_Object3D** out) { adoptCopy(new m3g_Node(*this), out); }

void m3g_Node::setAlphaFactor(int32_t alpha) {
  alphaFactor = alpha;
  // Only this node's inherited value is renewed here, from the parent's stored one.
  updateAlpha(parent != nullptr ? parent->inheritedAlpha : 0x10000);
}

void m3g_Node::updateAlpha(int32_t parentAlpha) {
  // The product needs 64 bits: 1.0 x 1.0 is 0x10000 x 0x10000 = 2^32, too large for int32_t. Two
  // halves, 0x8000 x 0x8000 = 0x40000000, shift down to 0x4000, a quarter.
  inheritedAlpha = static_cast<int32_t>((int64_t{parentAlpha} * alphaFactor) >> 16);
}

bool m3g_Node::rayIntersect(const int32_t* /*segment*/, m3g_RayIntersection* /*record*/,
                            const m3g_Transform* /*preTransform*/) {
  return false;
}

const m3g_Transform* m3g_Node::getGlobalTransform(m3g_Node* relativeTo) { return globalTransformAsNode(relativeTo); }

const m3g_Transform* m3g_Node::composeGlobalTransform(m3g_Node* relativeTo) {
  // A product that stopped at an inner node serves only that same reference; one kept up to the
  // root is answered by the inline callers.
  if (!globalInvalid && !globalFromRoot && relativeTo == globalBase) return &globalTransform;
  // A world that stands at the identity for the frame being drawn (and is
  // up to date, so asking it would change nothing) is not asked: the
  // product is the composite itself, the same from the root as from the
  // node itself, so it is kept as the one from the root. This, the common
  // case of a frame, needs no frame of its own on the stack.
  if (parent == nullptr || (parent->identityBelowWorld && !parent->globalInvalid &&
                            m3g_RenderState::renderMode != m3g_RenderState::DrawingNode)) [[likely]] {
    composeAloneIntoGlobal();
    return keepComposedFromRoot();
  }
  return composeBelowParent(relativeTo);
}

// Must be called with a parent, which composeGlobalTransform has checked. Asked relative to
// itself, the node skips the parent and yields its own composite alone, with itself recorded as
// the base.
const m3g_Transform* m3g_Node::composeBelowParent(m3g_Node* relativeTo) {
  m3g_Node* base = this;
  // The parent's product, or null where it is the identity.
  const m3g_Transform* above = nullptr;
  if (this != relativeTo) {
    above =
        parent->identityBelowWorld ? parent->getGlobalTransform(relativeTo) : parent->globalTransformAsNode(relativeTo);
    // Read after the parent was asked, because that call settles where its product stopped. The
    // node's own product stops at the same place, so the base passes down the chain.
    base = parent->globalFromRoot ? nullptr : parent->globalBase;
    if (above->identity != 0) above = nullptr;
  }
  if (above == nullptr) {
    composeAloneIntoGlobal();
  } else {
    getCompositeTransform(&globalTransform);
    // The order is parent x own, so a point goes through this node's placement first. The product
    // is built in a local because globalTransform is itself the right-hand factor.
    m3g_Transform product = *above;
    product.postMultiply(globalTransform);
    globalTransform = product;
    turnStamp = nextGlobalStamp();
    localKept = LocalKept;
  }
  // The reference is written only when there is one: the common product
  // up to the root leaves the node's later lines alone.
  globalFromRoot = base == nullptr;
  if (base != nullptr) globalBase = base;
  globalInvalid = 0;
  globalStamp = nextGlobalStamp();
  return &globalTransform;
}

void m3g_Node::setRenderingEnable(bool enable) {
  // Animation may set the same visibility frame after frame; returning early keeps the render
  // queues valid when nothing changed.
  if (enable == isRenderingEnabled()) return;
  if (enable)
    flags |= RenderingBit;
  else
    flags &= static_cast<uint8_t>(~RenderingBit);
  m3g_RenderQueue::invalidateAll();
}

void m3g_Node::setAlignment(m3g_Node* zRef, int32_t zTarget, m3g_Node* yRef, int32_t yTarget) {
  const bool targetsKnown = zTarget >= NONE && zTarget <= Z_AXIS && yTarget >= NONE && yTarget <= Z_AXIS;
  const bool notSelf = zRef != this && yRef != this;
  // One reference with the same target for both axes would ask Z and Y to point the same way. This
  // also refuses two null references with equal targets, unless both are NONE.
  const bool distinct = !(zRef == yRef && zTarget == yTarget && zTarget != NONE);
  if (!m3g_require(targetsKnown && notSelf && distinct, com_Exception::IllegalArgumentException)) return;
  zReference = zRef;
  yReference = yRef;
  // Each target becomes 0 to 4 and fits three bits. Z_AXIS for Z and Y_AXIS for Y give 4 << 3 | 3
  // = 35, and with both switches on the byte is 64 + 128 + 35 = 227.
  flags = static_cast<uint8_t>((flags & (RenderingBit | PickingBit)) | ((zTarget - NONE) << 3) | (yTarget - NONE));
}

int32_t m3g_Node::getAlignmentTarget(int32_t axis) const {
  return axis == Z_AXIS ? NONE + ((flags >> 3) & 7) : NONE + (flags & 7);
}

bool m3g_Node::getTransformToParentOf(m3g_Node* reference, m3g_Node* parentNode, Matrix4* out) {
  m3g_Transform referenceGlobal = *reference->getGlobalTransform(nullptr);
  referenceGlobal.toMatrix4(out);
  if (parentNode == nullptr) return true;
  Matrix4 parentInverse;
  parentNode->getGlobalTransform(nullptr)->toMatrix4(&parentInverse);
  // On failure the caller goes on with the reference's own transform.
  if (!m3g_require(parentInverse.invert() != 0, com_Exception::ArithmeticException)) return false;
  // Going up to the root and back down through the inverse cancels the ancestors the two nodes
  // share, leaving the reference as seen from the parent's space.
  out->preMultiply(parentInverse);
  return true;
}

void m3g_Node::alignSelf(m3g_Node* reference) {
  if (reference == nullptr) reference = this;
  m3g_Node* stored[2] = {zReference, yReference};
  m3g_Node* root = getRoot();
  for (m3g_Node* r : stored) {
    if (r == nullptr) continue;
    // A reference below this node would turn along with it, and one in another tree has no common
    // space with it. isDescendantOf counts the node itself, so a stored reference to it is refused
    // too.
    if (!m3g_require(!r->isDescendantOf(this) && r->getRoot() == root, com_Exception::IllegalStateException)) return;
  }
  const int32_t zTarget = getAlignmentTarget(Z_AXIS);
  const int32_t yTarget = getAlignmentTarget(Y_AXIS);
  if (zTarget == NONE && yTarget == NONE) return;
  const int32_t tx = fx_fromFloat(translation[0]);
  const int32_t ty = fx_fromFloat(translation[1]);
  const int32_t tz = fx_fromFloat(translation[2]);
  Quaternion q;
  if (zTarget != NONE) {
    Matrix4 m;
    getTransformToParentOf(zReference != nullptr ? zReference : reference, parent, &m);
    // Moves this node's position to the origin, so a target point becomes the direction towards
    // it. A node at (1, 0, 0) aligned to a point at (1, 0, 5) gets (0, 0, 5). Axis targets have a
    // fourth component of 0 and are not shifted.
    m.preTranslate(-tx, -ty, -tz);
    float v[4];
    targetVector(zTarget, v);
    m.transformVector4(v);
    q.setRotationBetween(Quaternion(0.0f, 0.0f, 1.0f, 0.0f), Quaternion(v[0], v[1], v[2], 0.0f), nullptr);
  }
  if (yTarget != NONE) {
    Matrix4 m;
    getTransformToParentOf(yReference != nullptr ? yReference : reference, parent, &m);
    m.preTranslate(-tx, -ty, -tz);
    // Negating w gives the inverse of q, which brings the Y target into the frame where +Z is
    // already aligned.
    if (zTarget != NONE)
      m.preRotateQuaternion(fx_fromFloat(q.x), fx_fromFloat(q.y), fx_fromFloat(q.z), -fx_fromFloat(q.w));
    float v[4];
    targetVector(yTarget, v);
    m.transformVector4(v);
    const Quaternion up(0.0f, 1.0f, 0.0f, 0.0f);
    const Quaternion target(v[0], v[1], v[2], 0.0f);
    if (zTarget != NONE) {
      const Quaternion zAxis(0.0f, 0.0f, 1.0f, 0.0f);
      Quaternion twist;
      // With Z already settled, Y may only turn about the Z axis, so it comes as near its target
      // as that allows.
      twist.setRotationBetween(up, target, &zAxis);
      // The twist goes on the right and so acts before q. It leaves +Z where it is, and q then
      // carries +Z to its target as before.
      q.mul(twist);
    } else {
      q.setRotationBetween(up, target, nullptr);
    }
  }
  setOrientationQuat(q);
}

void m3g_Node::align(m3g_Node* reference) { alignSelf(reference); }

bool m3g_Node::getTransformTo(m3g_Node* target, m3g_Transform* out) {
  // The common root guarantees that the two climbs below meet. On this return the caller's
  // transform is untouched.
  if (target == nullptr || getRoot() != target->getRoot()) return false;
  out->setIdentity();
  m3g_Transform fromThis;
  m3g_Node* a = this;
  m3g_Node* b = target;
  int32_t depthA = getDepth();
  int32_t depthB = target->getDepth();
  m3g_Transform composite;
  // The deeper side climbs first until both stand at the same depth; from depths 3 and 1, this
  // loop runs twice and the next not at all.
  while (depthA > depthB) {
    a->getCompositeTransform(&composite);
    fromThis.preMultiply(composite);
    a = a->parent;
    --depthA;
  }
  while (depthB > depthA) {
    b->getCompositeTransform(&composite);
    out->preMultiply(composite);
    b = b->parent;
    --depthB;
  }
  // Both sides now climb in step and stop at the nearest common ancestor, whose own composite is
  // left out because it applies to both.
  while (a != b) {
    a->getCompositeTransform(&composite);
    fromThis.preMultiply(composite);
    a = a->parent;
    b->getCompositeTransform(&composite);
    out->preMultiply(composite);
    b = b->parent;
  }
  // Until here the result maps the target's space up to the common ancestor; inverted, it leads
  // back down. For siblings moved by 5 and 2 along X, the answer is a move by 5 - 2 = 3. A failure
  // leaves the caller's transform already overwritten.
  if (!m3g_require(out->invert(), com_Exception::ArithmeticException)) return false;
  out->postMultiply(fromThis);
  return true;
}

bool m3g_Node::isPickableUpTo(const m3g_Node* ancestor) const {
  for (const m3g_Node* n = this; n != nullptr; n = n->parent) {
    if (!n->isPickingEnabled()) return false;
    // The test comes after the picking check, so the ancestor's own switch counts as well. A null
    // ancestor, or one not above this node, makes the walk go up to the root.
    if (n == ancestor) break;
  }
  return true;
}

int32_t m3g_Node::getDepth() const {
  // A root has depth 0. getTransformTo relies on this count matching the number of parent steps.
  int32_t depth = 0;
  for (const m3g_Node* n = parent; n != nullptr; n = n->parent) ++depth;
  return depth;
}

m3g_Node* m3g_Node::getRoot() {
  m3g_Node* n = this;
  while (n->parent != nullptr) n = n->parent;
  return n;
}

// The walk starts at the node itself, so a node counts as its own descendant; a null argument
// gives false.
bool m3g_Node::isDescendantOf(const m3g_Node* node) const {
  for (const m3g_Node* n = this; n != nullptr; n = n->parent)
    if (n == node) return true;
  return false;
}
