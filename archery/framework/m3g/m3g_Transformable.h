#pragma once

#include <bit>
#include <cstdint>

#include "m3g/m3g_Object3D.h"
#include "m3g/m3g_Transform.h"
#include "math/Quaternion.h"

class Matrix4;

// An object placed in space by translation T, orientation R, scale S and a
// general matrix G, composed as T x R x S x G. Nodes add a cached global
// transform on top of it.
class m3g_Transformable : public m3g_Object3D {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  bool isCompatible(const m3g_AnimationTrack* track) const override;
  void updateProperty(int32_t property, const float* values, int32_t componentCount, uint8_t* handled) override;
  // Marks the cached global transform stale; nodes and groups extend it.
  virtual void invalidateTransform();

  // Inline: a game moves hundreds of nodes a frame, and the call cost as
  // much as the stores.
  void setTranslation(float x, float y, float z) {
    translation[0] = x;
    translation[1] = y;
    translation[2] = z;
    if (spreadsInvalidation)
      invalidateTransform();
    else
      globalInvalid = 1;
  }
  void translate(float dx, float dy, float dz);
  void getTranslation(float* x, float* y, float* z) const;
  void getTranslation(float out[3]) const;
  void setScale(float sx, float sy, float sz);
  void scale(float sx, float sy, float sz);
  void getScale(float out[3]) const;
  void setOrientation(float degrees, float ax, float ay, float az);
  void setOrientationQuat(const Quaternion& q);
  // Angle in degrees in out[0], the normalised axis in out[1..3].
  void getOrientation(float out[4]) const;
  const Quaternion& getOrientationQuat() const { return orientation; }
  void preRotateQuat(const Quaternion& q);
  void postRotateQuat(const Quaternion& q);
  void setTransform(const m3g_Transform& transform);
  void setTransform(const float values[16]);
  void getTransform(m3g_Transform* out) const;
  void getTransform(float out[16]) const;
  // Inline: a moved node's global transform asks it on every move, and
  // nearly always only the translation is new.
  void getCompositeTransform(m3g_Transform* out) const {
    if (!localKept) keepLocalPart();
    *out = localPart;
    if (translation[0] == 0.0f && translation[1] == 0.0f && translation[2] == 0.0f) return;
    // The affine branch of preTranslate, without its test of the bottom
    // row: the kept part's answer stands while it is kept.
    if (localAffine) {
      out->m[3] += translation[0];
      out->m[7] += translation[1];
      out->m[11] += translation[2];
      out->identity = 0;
    } else {
      out->preTranslate(translation[0], translation[1], translation[2]);
    }
  }
  void getCompositeTransform(float out[16]) const;
  // The same composition in 16.16, for the renderer.
  void getCompositeMatrix4(Matrix4* out) const;

  // What a moved node's frame writes comes first, so that it shares the
  // object's first cache lines with the vtable pointer: a frame of a few
  // hundred moving nodes walks far more nodes than the first level cache
  // holds lines for, and each line a node spreads over is a miss per node
  // per frame. The placement that changes seldom follows; the stamps and
  // the cache's marks, which the renderer reads of every mesh every frame,
  // moved or not, come last, where a node's own fields that the renderer
  // reads follow them: a mesh that stood still then costs one line.
  float translation[3] = {0.0f, 0.0f, 0.0f};
  // The product of the composite transforms from the root down. Before the
  // kept part: a moved node under a parent standing at the identity then
  // reads and writes only the lines up to the end of this one.
  m3g_Transform globalTransform;
  // The general matrix after scale and rotation, as getCompositeTransform
  // last made it; valid while localKept. A game moves nodes far more often
  // than it turns or scales them, and the rotation is the dear part of the
  // composite.
  mutable m3g_Transform localPart;
  m3g_Transform generalTransform;
  Quaternion orientation;
  float scaleFactors[3] = {1.0f, 1.0f, 1.0f};
  // Whether invalidateTransform marks more than this object (a group its
  // subtree, a skinned mesh its skeleton): set by every constructor of the
  // classes that override it, so that a move of any other object marks it
  // without the virtual call. In the padding before the stamps, the line
  // a move writes anyway.
  bool spreadsInvalidation = false;
  // Names what globalTransform holds outside its translation column (the
  // upper 3 x 3 and the bottom row): a stamp taken by every write of the
  // global transform but a move's, which writes the translation column
  // alone. While it stays, what the renderer made from the turn of a mesh
  // (its scaled matrix, its culling radius) holds without comparing the
  // nine elements. 0: no global transform made.
  uint64_t turnStamp = 0;
  // Taken from nextGlobalStamp each time globalTransform is computed, so
  // no two contents of any node's global transform share a stamp: the
  // renderer keeps what it derives from one (its GL matrix, its culling
  // sphere) while the stamp stays. 0: not computed yet.
  uint64_t globalStamp = 0;
  // 0 while globalTransform is up to date.
  uint8_t globalInvalid = 0;
  // What of the local part is kept (see localPart): LocalNotKept, or
  // LocalKept, or LocalKeptInGlobal when besides globalTransform holds the
  // kept part in every element but the translation column, and the kept
  // part is affine with +0 in that column. Then a move that leaves the
  // parent's product out writes three elements and the flag, and does not
  // read the kept part at all. Every setter but the translation's drops it
  // to LocalNotKept; a global transform made otherwise drops it to
  // LocalKept.
  mutable uint8_t localKept = LocalNotKept;
  // Whether the kept part's bottom row is (0, 0, 0, 1); valid while
  // localKept.
  mutable bool localAffine = false;
  // Whether globalTransform runs up to the root (else up to the node's
  // globalBase).
  bool globalFromRoot = true;
  // Process-wide and counting up from 1; 64 bits do not wrap in a program's
  // life.
  static uint64_t nextGlobalStamp() { return ++lastGlobalStamp; }

 protected:
  m3g_Transformable() = default;
  enum : uint8_t { LocalNotKept = 0, LocalKept = 1, LocalKeptInGlobal = 2 };
  // Makes localPart from the scale, the orientation and the general matrix,
  // and notes its affinity.
  void keepLocalPart() const;
  // globalTransform = the composite, for a node whose parent's product is
  // the identity (or that has no parent). The same bits as
  // getCompositeTransform(&globalTransform): the kept translation column
  // is +0, and +0 plus t is what the kept element plus t gives. Moved is
  // not all three of the translation +0 or -0 (a NaN is moved), as the
  // composite's own test says, here on the bits.
  void composeAloneIntoGlobal() {
    if (!composeMoveIntoGlobal()) [[unlikely]]
      composeWholeIntoGlobal();
  }
  // composeAloneIntoGlobal's short way, the common move: false, with
  // nothing written, when it does not hold. Apart, so that a caller with
  // its own way out for the other cases keeps the call off its path.
  bool composeMoveIntoGlobal() {
    const uint32_t magnitudes = (std::bit_cast<uint32_t>(translation[0]) | std::bit_cast<uint32_t>(translation[1]) |
                                 std::bit_cast<uint32_t>(translation[2])) &
                                0x7fffffffu;
    if ((localKept == LocalKeptInGlobal) & (magnitudes != 0)) [[likely]] {
      globalTransform.m[3] = 0.0f + translation[0];
      globalTransform.m[7] = 0.0f + translation[1];
      globalTransform.m[11] = 0.0f + translation[2];
      globalTransform.identity = 0;
      return true;
    }
    return false;
  }
  // composeAloneIntoGlobal's other cases: the composite made and copied,
  // and whether the short way holds from now on.
  void composeWholeIntoGlobal();
  // For duplicates: the placement is copied; the global cache restarts as
  // the identity and the copy is marked stale so that it never reports
  // the identity as its place before it is recomputed.
  m3g_Transformable(const m3g_Transformable& source);

 private:
  // Main thread only, as the scene graph. Inline readers stay inside this
  // layer: only nodes take stamps.
  static uint64_t lastGlobalStamp;
};
