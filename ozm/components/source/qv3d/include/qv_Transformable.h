// The transform part shared by scene nodes and textures: translation T,
// orientation R, scale S and a general matrix M, composed as T R S M.
#pragma once

#include <cstdint>

#include "ozm_Memory.h"
#include "qv_Matrix.h"
#include "qv_MemoryObject.h"
#include "qv_QVBase.h"

namespace qv {

class TransformableImpl : public QVBaseImpl {
 public:
  TransformableImpl() = default;
  // Copies the base part and the four components; the copy's cached world
  // matrix is the identity and marked dirty.
  explicit TransformableImpl(const TransformableImpl* source);

  int32_t getO3DType() const override { return O3D_Transformable; }
  bool isCompatible(AnimationTrackImpl* track) const override;
  int32_t updateProperty(int32_t property, const float* values, int32_t count) override;
  // A plain transformable (a skeleton's bone) applies the animation walk's
  // values with what this class's updateProperty does, called directly; an
  // object of any subclass, which may override updateProperty, through the
  // virtual call as every other object.
  int32_t animateImpl(int32_t worldTime) override;
  // Called once after every change of the transform. Scene nodes extend it
  // to invalidate the cached world matrices below them. A scene node whose
  // change is the base node's own (see m_nodeOwnChange) takes that change
  // in line instead, in every setter and in updateProperty.
  virtual void worldMatrixChanged();

  void setTranslation(float x, float y, float z);
  void translate(float x, float y, float z);
  void getTranslation(m3g_MemBuffer<float>& v) const;
  void getTranslation(float* x, float* y, float* z) const;
  void setScale(float x, float y, float z);
  void scale(float x, float y, float z);
  void getScale(m3g_MemBuffer<float>& scale) const;

  // Angles in degrees. A zero axis with angle 0 changes nothing; with any
  // other angle it is refused (type 2).
  void setOrientation(float angle, float ax, float ay, float az);
  // Stored normalised; an all-zero quaternion is refused (type 2).
  void setOrientationQuat(const Quat4& quat);
  // Turns the node's -z axis towards the target, its y axis into the plane
  // of target and up. A zero or parallel pair is refused (type 5).
  void setOrientationLookAt(float tx, float ty, float tz, float ux, float uy, float uz);
  // (angle in degrees, unit axis).
  void getOrientation(m3g_MemBuffer<float>& angleAxis) const;
  void getOrientation(float& angle, float& ax, float& ay, float& az) const;
  void getOrientationQuat(m3g_MemBuffer<float>& quaternion) const;
  const Quat4& getOrientationQuat() const { return m_orientation; }
  // orientation = orientation q (post) or q orientation (pre); the product
  // is not renormalised.
  void postRotate(float angle, float ax, float ay, float az);
  void preRotate(float angle, float ax, float ay, float az);
  void postRotateQuat(const Quat4& quat);
  void preRotateQuat(const Quat4& quat);

  // 16 row-major floats (null: identity); no check.
  void setTransform(const float* rowMajor);
  // A copy (null: identity). A scene node refuses a matrix whose bottom row
  // is not exactly (0, 0, 0, 1).
  void setTransform(const MatrixBase* transform);
  void setTransformInternal(const MatrixBase* transform);
  void getTransform(m3g_MemBuffer<float>& transform) const;
  void getTransform(MatrixBase* transform) const;
  // C = T R S M, built from the identity skipping neutral components, so an
  // untransformed object yields an identity-flagged matrix.
  void getCompositeTransform(m3g_MemBuffer<float>& matrix) const;
  void getCompositeTransform(MatrixBase* transform) const;
  // Whether the orientation, the scale and the general matrix are all
  // neutral as last set, so that the composite is at most a translation.
  bool hasNeutralShape() const { return m_neutralShape != 0; }

 protected:
  // The three components' own test, as floats (-0 equals 0, NaN differs
  // from everything), which the composite makes too.
  [[gnu::always_inline]] bool shapeIsNeutral() const {
    using namespace matrix_detail;
    const Bits shaped =
        (load(&m_orientation.x) != Column{0.0f, 0.0f, 0.0f, 1.0f}) | (load(m_scale) != Column{1.0f, 1.0f, 1.0f, 1.0f});
    return !anyLane(shaped) && m_transform.isIdentityFlag();
  }

  MatrixBase m_transform;
  // The composite of every node reads m_transform's identity flag (its last
  // bytes, just before) and loads the orientation, the scale and the
  // translation as four-float columns. They start on the heap's alignment,
  // so on the desktop none of the loads crosses a cache line wherever the
  // node is placed, and the world matrix after the first two, which the
  // renderer reads a column at a time, starts on it too
  // (getCompositeTransform asserts the offsets).
  alignas(ozm_heapAlignment) Quat4 m_orientation;
  // Three components each, here and in the translation, and a neutral
  // fourth (1 and 0) that nothing changes: the composite tests and stores
  // each as one four-float column.
  float m_scale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  // The scene node's cached world matrix and whether it must be recomputed.
  // A moved node's setter and the renderer's frame after it read and write
  // the matrix's last column, the bytes after it up to the translation and
  // the scene node's first members (parent, scope) alone: they follow one
  // another in 64 bytes or less, where they spread over two or three lines
  // when the translation came before the matrix and the count and scope
  // after the pointers.
  MatrixBase m_worldMatrix;
  uint8_t m_worldMatrixDirty = 0;
  // shapeIsNeutral() as of the last change of the orientation, the scale or
  // the general matrix: every path that writes one of them (setters,
  // animation, copies) takes it again, and a translation leaves it. A
  // scene node's moved matrix reads it rather than loading and comparing
  // the three for every moved node in every frame. Next to the dirty flag,
  // which is read with it.
  uint8_t m_neutralShape = 1;
  // Set by a scene node whose worldMatrixChanged is SceneNodeImpl's own
  // (cleared again by a group, which passes the change to its children,
  // and to be cleared by any other class that extends the call): a change
  // of the transform then makes that change in line, without the virtual
  // call, which would read the object's first line for its table alone.
  // Beside the dirty flag, which the change writes anyway.
  uint8_t m_nodeOwnChange = 0;
  // A scene node's: set where its world matrix is made the short way only
  // (see SceneNodeImpl::worldMatrixTranslates), which keeps the first
  // three columns while it stays set; cleared by the general way. With the
  // count of the matrix's recomputations, here in the room the matrix's
  // flag leaves before the translation, where a moved node's frame reads
  // and writes them with the flags and the matrix's last column.
  uint8_t m_worldTranslates = 0;
  uint32_t m_worldMatrixCount = 0;
  alignas(ozm_heapAlignment) float m_translation[4] = {0.0f, 0.0f, 0.0f, 0.0f};

 private:
  // The orientation from the four floats at q, normalised (one of squared
  // length 0.00001 or less gives no rotation).
  void storeNormalised(const float* q);
  void takeShape() { m_neutralShape = shapeIsNeutral() ? 1 : 0; }
  void moved();
  // What storeValues changed: the translation, orientation or scale, and of
  // those the orientation or scale.
  static constexpr uint32_t kMoved = 1;
  static constexpr uint32_t kShaped = 2;
  // updateProperty's stores of an animated transform property, in line both
  // there and in the animation walk, without the bookkeeping (shape flag,
  // worldMatrixChanged) that follows them; 0 for any other property.
  uint32_t storeValues(int32_t property, const float* values, int32_t count);
  // getCompositeTransform of an object with a general matrix M.
  [[gnu::noinline]] void composeGeneral(MatrixBase* transform, bool scaled, bool rotated, bool translated) const;
};

}  // namespace qv
