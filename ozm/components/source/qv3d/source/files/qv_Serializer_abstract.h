// The leading fields that object bodies of a scene file share, read into
// records: a record is built from the stream (checking references as it
// goes), the object's reader reads the rest and creates the engine object,
// and the record's apply writes the shared values onto it. Records live on
// the reader's stack for one object.
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <cstdint>

#include "ozm_Vector.h"
#include "qv_AnimationTrack.h"
#include "qv_CompositingMode.h"
#include "qv_Exterior.h"
#include "qv_IndexBuffer.h"
#include "qv_Matrix.h"
#include "qv_PolygonSettings.h"
#include "qv_QVBase.h"
#include "qv_SceneNode.h"
#include "qv_Serializer.h"
#include "qv_VertexBuffer.h"

namespace qv {

// The object when it is of the class (or derived from it), else null.
template <class T>
boost::intrusive_ptr<T> objectAs(const boost::intrusive_ptr<QVBaseImpl>& object, int32_t classId) {
  if (!object || !isOfClass(object->getO3DType(), classId)) return nullptr;
  return boost::intrusive_ptr<T>(static_cast<T*>(object.get()));
}

// Reads an object index and resolves it to an object of the class, or null.
template <class T>
boost::intrusive_ptr<T> readReference(InputStream* is, SerializerImpl& serializer, int32_t classId) {
  return objectAs<T>(serializer.getLoaded(is->readUInt32()), classId);
}

class Object3DData {
 public:
  Object3DData(InputStream* is, SerializerImpl& serializer, int32_t version);
  virtual ~Object3DData() = default;
  virtual void apply(const boost::intrusive_ptr<QVBaseImpl>& object);

  int32_t version() const { return m_version; }
  int32_t userID() const { return m_userID; }
  int32_t trackCount() const { return m_tracks.size(); }

 protected:
  SerializerImpl& m_serializer;
  int32_t m_version;

 private:
  int32_t m_userID = 0;
  // In reverse of file order; each channel stays with its track.
  ozm_Vector<boost::intrusive_ptr<AnimationTrackImpl>> m_tracks;
  ozm_Vector<int32_t> m_channels;
  ozm_Vector<UserParameter> m_parameters;
  bool m_animationEnabled = true;
};

class TransformableData : public Object3DData {
 public:
  TransformableData(InputStream* is, SerializerImpl& serializer, int32_t version);
  void apply(const boost::intrusive_ptr<QVBaseImpl>& object) override;

 private:
  bool m_hasComponents = false;
  float m_translation[3] = {0.0f, 0.0f, 0.0f};
  float m_scale[3] = {1.0f, 1.0f, 1.0f};
  float m_orientation[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  boost::intrusive_ptr<MatrixImpl> m_transform;
};

class NodeData : public TransformableData {
 public:
  NodeData(InputStream* is, SerializerImpl& serializer, int32_t version);
  void apply(const boost::intrusive_ptr<QVBaseImpl>& object) override;

 private:
  bool m_renderingEnabled = true;
  bool m_pickingEnabled = true;
  float m_alphaFactor = 1.0f;
  int32_t m_scope = -1;
  bool m_aligned = false;
  int32_t m_zTarget = 0;
  int32_t m_yTarget = 0;
  boost::intrusive_ptr<SceneNodeImpl> m_zReference;
  boost::intrusive_ptr<SceneNodeImpl> m_yReference;
  bool m_hasBoundingBox = false;
  float m_boundingBox[6] = {};
  bool m_hasBoundingSphere = false;
  float m_boundingSphere[4] = {};
  float m_featuresPerUnit = 0.0f;
};

// The mesh part of mesh bodies. The morph flag is set by the morphing-mesh
// reader: its morph targets and weights are present in every version.
// Applying the mesh part (vertex buffer, submeshes, morph targets,
// weights) belongs to the mesh readers, which create the mesh from these
// fields; apply here writes the node part.
class MeshData : public NodeData {
 public:
  MeshData(InputStream* is, SerializerImpl& serializer, int32_t morph, int32_t version);

  const boost::intrusive_ptr<VertexBufferImpl>& vertexBuffer() const { return m_vertexBuffer; }
  int32_t submeshCount() const { return m_indexBuffers.size(); }
  const boost::intrusive_ptr<IndexBufferImpl>& indexBuffer(int32_t i) const { return m_indexBuffers[i]; }
  const boost::intrusive_ptr<ExteriorImpl>& appearance(int32_t i) const { return m_appearances[i]; }
  int32_t morphTargetCount() const { return m_morphTargets.size(); }
  const boost::intrusive_ptr<VertexBufferImpl>& morphTarget(int32_t i) const { return m_morphTargets[i]; }
  const ozm_Vector<float>& weights() const { return m_weights; }
  const ozm_Vector<uint16_t>& morphSubset() const { return m_morphSubset; }

 private:
  boost::intrusive_ptr<VertexBufferImpl> m_vertexBuffer;
  ozm_Vector<boost::intrusive_ptr<IndexBufferImpl>> m_indexBuffers;
  ozm_Vector<boost::intrusive_ptr<ExteriorImpl>> m_appearances;
  ozm_Vector<boost::intrusive_ptr<VertexBufferImpl>> m_morphTargets;
  ozm_Vector<float> m_weights;
  ozm_Vector<uint16_t> m_morphSubset;
};

class AppearanceBaseData : public Object3DData {
 public:
  AppearanceBaseData(InputStream* is, SerializerImpl& serializer, int32_t version);
  void apply(const boost::intrusive_ptr<QVBaseImpl>& object) override;

 private:
  int32_t m_layer = 0;
  boost::intrusive_ptr<CompositingModeImpl> m_compositingMode;
  boost::intrusive_ptr<PolygonSettingsImpl> m_polygonMode;
  bool m_depthSort = false;
};

// The index encoding of triangle strip arrays and index buffers.
class IndexBufferData : public Object3DData {
 public:
  IndexBufferData(InputStream* is, SerializerImpl& serializer, int32_t version);

  int32_t primitiveType() const { return m_primitiveType; }
  bool explicitIndices() const { return (m_indexEncoding & 0x80) != 0; }
  bool explicitLengths() const { return (m_lengthEncoding & 0x80) != 0; }
  int32_t firstIndex() const { return m_firstIndex; }
  int32_t primitiveCount() const { return m_primitiveCount; }
  const m3g_MemBuffer<int32_t>& indices() const { return m_indices; }
  const m3g_MemBuffer<int32_t>& lengths() const { return m_lengths; }

 private:
  // Reads a value or a counted list in one of the encodings 0, 1, 2, 128,
  // 129, 130; `byteCounts` selects the width of the list's count by the
  // encoding (the length lists) instead of always u32 (the index lists).
  void readEncoded(InputStream* is, uint8_t encoding, bool byteCounts, int32_t* single, m3g_MemBuffer<int32_t>* list);

  uint8_t m_indexEncoding = 0;
  uint8_t m_lengthEncoding = 0;
  int32_t m_primitiveType = 8;
  int32_t m_firstIndex = 0;
  int32_t m_primitiveCount = 0;
  m3g_MemBuffer<int32_t> m_indices;
  m3g_MemBuffer<int32_t> m_lengths;
};

}  // namespace qv
