#pragma once

#include <cstdint>

#include "m3g/m3g_Transformable.h"

class Matrix4;
class m3g_RayIntersection;

// A scene-graph node: placement (from m3g_Transformable), its place in a
// group's child list, rendering and picking switches, scope, alpha and
// alignment to other nodes.
class m3g_Node : public m3g_Transformable {
 public:
  enum : int32_t { NONE = 144, ORIGIN = 145, X_AXIS = 146, Y_AXIS = 147, Z_AXIS = 148 };
  static constexpr uint8_t RenderingBit = 64;
  static constexpr uint8_t PickingBit = 128;

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  m3g_Node() = default;
  ~m3g_Node() override;

  bool isCompatible(const m3g_AnimationTrack* track) const override;
  void updateProperty(int32_t property, const float* values, int32_t componentCount, uint8_t* handled) override;
  void dump(int32_t indent, int32_t scopeMask, bool onlyEnabled) override;
  int32_t getClassBits() const override;
  void duplicateImpl(m3g_Object3D** out) override;

  // 16.16; the inherited alpha of the parent (1.0 without one) is applied.
  virtual void setAlphaFactor(int32_t alpha);
  // Aligns this node (a group also its subtree) with `reference`, or with
  // itself when it is null.
  virtual void align(m3g_Node* reference);
  // inherited = parent's inherited x own factor, in 16.16.
  virtual void updateAlpha(int32_t parentAlpha);
  // Tests the ray segment (two 16.16 points, brought into this node's
  // space through `preTransform` x its global transform) and records a
  // hit nearer than the record's bound; true when it recorded one. Only
  // meshes can be hit.
  virtual bool rayIntersect(const int32_t segment[6], m3g_RayIntersection* record, const m3g_Transform* preTransform);
  // The cached product of the composite transforms from the root (or from
  // `relativeTo`) down. Valid until the node or an ancestor changes, or
  // until it is asked for another reference.
  virtual const m3g_Transform* getGlobalTransform(m3g_Node* relativeTo);
  // What getGlobalTransform does for every node but a world, without the
  // virtual call: for callers whose node cannot be a world (the renderer's
  // meshes, a node's parent known not to be one). The common answer (kept,
  // up to the root, asked from nowhere or from a root) falls through;
  // every other case is out of line.
  const m3g_Transform* globalTransformAsNode(m3g_Node* relativeTo) {
    if (__builtin_expect(globalInvalid == 0, 1) && __builtin_expect(globalFromRoot, 1) &&
        (__builtin_expect(relativeTo == nullptr, 0) || __builtin_expect(relativeTo->parent == nullptr, 1)))
      return &globalTransform;
    return composeGlobalTransform(relativeTo);
  }

  // globalTransformAsNode for a drawing pass, which knows once for all its
  // meshes whether its reference stands at the top of its tree
  // (`relativeToTop`: null or without a parent) and whether it draws a
  // node alone. The common move of a frame (below a parent at the
  // identity, only the translation new since the kept part was laid in
  // the global transform) is composed here too, as composeGlobalTransform
  // composes it; every other case goes there.
  const m3g_Transform* globalTransformInPass(m3g_Node* relativeTo, bool relativeToTop, bool drawingNode) {
    if (globalInvalid == 0) [[likely]] {
      if (globalFromRoot && relativeToTop) [[likely]]
        return &globalTransform;
    } else if (composeMoveInPass(drawingNode)) [[likely]] {
      return &globalTransform;
    }
    return composeGlobalTransform(relativeTo);
  }

  // globalTransformInPass's common move alone, for a caller that also
  // knows the turn its copy was taken at holds: true, with the translation
  // composed and the cache kept from the root under a new stamp, when it
  // applies; false, with nothing written, when the caller must take the
  // general way. The global transform is then no identity: a move's
  // translation is not all zeros.
  bool composeMoveInPass(bool drawingNode) {
    // A drawn node nearly always has a parent: its branch falls through.
    if (parent != nullptr) [[likely]] {
      if (!(parent->identityBelowWorld & (parent->globalInvalid == 0) & !drawingNode)) return false;
    }
    if (composeMoveIntoGlobal()) [[likely]] {
      keepComposedFromRoot();
      return true;
    }
    return false;
  }

  void setRenderingEnable(bool enable);
  bool isRenderingEnabled() const { return (flags & RenderingBit) != 0; }
  bool isPickingEnabled() const { return (flags & PickingBit) != 0; }
  void setAlignment(m3g_Node* zReference, int32_t zTarget, m3g_Node* yReference, int32_t yTarget);
  int32_t getAlignmentTarget(int32_t axis) const;
  // Maps points of this node's space into `target`'s space. False for a
  // null target or one in another tree (nothing raised), and with
  // ArithmeticException when the target side cannot be inverted.
  bool getTransformTo(m3g_Node* target, m3g_Transform* out);
  // inverse(parent's global) x reference's global in 16.16; a missing
  // parent counts as the identity.
  static bool getTransformToParentOf(m3g_Node* reference, m3g_Node* parentNode, Matrix4* out);
  bool isPickableUpTo(const m3g_Node* ancestor) const;
  int32_t getDepth() const;
  m3g_Node* getRoot();
  bool isDescendantOf(const m3g_Node* node) const;

  // The fields a frame reads of every drawn node lead, right after the
  // stamps and marks the base keeps last: a still mesh's frame reads them
  // all in one line. The parent, which a moved node's frame reads, follows.
  int32_t scope = -1;
  int32_t inheritedAlpha = 0x10000;
  // Bits 0-2: Y target - 144; bits 3-5: Z target - 144; 64 rendering;
  // 128 picking.
  uint8_t flags = RenderingBit | PickingBit;
  // Not counted: the parent owns the child.
  m3g_Node* parent = nullptr;
  int32_t alphaFactor = 0x10000;
  // Counted: the group's child list runs through these links.
  m3g_Node* nextSibling = nullptr;
  // Not counted; a referenced node must outlive the alignment.
  m3g_Node* zReference = nullptr;
  m3g_Node* yReference = nullptr;
  // The copy made of this node by the latest duplicate; not counted, only
  // meaningful while that duplicate runs.
  m3g_Node* duplicateCopy = nullptr;
  // The reference whose space globalTransform maps into while
  // globalFromRoot is clear: the node itself or an ancestor, one with a
  // parent, at which the product stopped. Every reference that is no such
  // node gives the product up to the root, so one cache serves the
  // renderer's questions from the world and everyone else's from nowhere.
  // Not counted: it is this node or one above it, which its parent owns.
  m3g_Node* globalBase = nullptr;
  // Set by a world: while no single node is drawn its global transform is
  // the identity whatever its placement, so its children compose alone.
  bool identityBelowWorld = false;

 protected:
  // The node copy step's first half: everything but the links.
  m3g_Node(const m3g_Node& source);
  // The node copy step's second half, once the copy is complete: records
  // the pair and points the alignment references at their copies (null for
  // nodes not copied yet in this operation).
  void registerCopyOf(m3g_Node* source);
  // Hands a fresh copy of this node to the caller's slot and registers it;
  // a copy that could not be allocated is reported and leaves the slot
  // empty. Returns whether the copy was handed over.
  bool adoptCopy(m3g_Node* copy, m3g_Object3D** out);
  void alignSelf(m3g_Node* reference);
  // globalTransformAsNode's other cases: the cache when it was made for
  // this inner reference, else globalTransform recomputed for `relativeTo`,
  // the parent's first.
  const m3g_Transform* composeGlobalTransform(m3g_Node* relativeTo);
  // composeGlobalTransform for a node with a parent that must be asked, or
  // that is asked relative to itself.
  const m3g_Transform* composeBelowParent(m3g_Node* relativeTo);
  // What every composition from the root ends with: the cache marked up to
  // date and from the root, under a stamp no other content had.
  const m3g_Transform* keepComposedFromRoot() {
    globalFromRoot = true;
    globalInvalid = 0;
    globalStamp = nextGlobalStamp();
    return &globalTransform;
  }
  // Formats this node's dump line.
  void dumpAs(int32_t indent, const char* kind);
};
