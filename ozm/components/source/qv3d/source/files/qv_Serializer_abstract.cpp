// The shared leading fields of object bodies: Object3D, Transformable,
// Node, appearance base and index encoding records.
#include "files/qv_Serializer_abstract.h"

#include "core/qv_Throw.h"
#include "ozm_Error.h"
#include "qv_Exterior.h"
#include "qv_SceneFormat.h"
#include "qv_Transformable.h"

namespace qv {

namespace {

// Refuses a count of elements that cannot all lie in what is left of the
// body, before any list is sized for it.
void requireRoom(InputStream* is, uint64_t count, uint64_t bytesEach) {
  // The product is formed in 64 bits: a count of 0x20000000 at 8 bytes each would come out as 0 in
  // 32 bits and pass. A count that passes is no larger than available(), so callers can then cast
  // it to int32_t.
  QV_REQUIRE(count * bytesEach <= uint64_t(is->available()), KW_OZM_EXCEPTION_IO, atPlace());
}

}  // namespace

// ---- Object3D ------------------------------------------------------------------------------

Object3DData::Object3DData(InputStream* is, SerializerImpl& serializer, int32_t version)
    : m_serializer(serializer), m_version(version) {
  // The constructors read the stream and apply later sets the values on the object. Base
  // constructors run first, so the order of the reads, here and in the derived records, is the
  // layout of the file. Moving one would shift everything after it.
  m_userID = is->readInt32();
  const bool extended = version == sceneformat::kExtendedObjectVersion;
  int32_t trackCount = is->readInt32();
  if (trackCount > 0) {
    // The least room a track needs: a 4-byte reference, plus a 4-byte channel in extended bodies.
    requireRoom(is, uint64_t(trackCount), extended ? 8 : 4);
    QV_REQUIRE(m_tracks.resize(trackCount) && m_channels.resize(trackCount), KW_OZM_EXCEPTION_OUT_OF_MEMORY,
               failedCheck("!ptr"));
    // Stored in reverse: the first track read takes the last place.
    for (int32_t i = trackCount - 1; i >= 0; --i) {
      boost::intrusive_ptr<AnimationTrackImpl> track =
          readReference<AnimationTrackImpl>(is, serializer, O3D_AnimationTrack);
      // A track reference may not be 0, since getLoaded turns that into a null object.
      QV_REQUIRE(track, KW_OZM_EXCEPTION_NULL_POINTER, failedCheck("!at"));
      m_tracks[i] = track;
      // Stays in step with m_tracks. Older bodies store no channel, so theirs is 0.
      m_channels[i] = extended ? is->readInt32() : 0;
    }
  }
  uint32_t parameterCount = is->readUInt32();
  if (parameterCount > 0) {
    // An id and a byte length make 8 bytes, the size of a parameter with an empty value. The bytes
    // of the values themselves are checked one by one in the loop.
    requireRoom(is, parameterCount, 8);
    QV_REQUIRE(m_parameters.resize(int32_t(parameterCount)), KW_OZM_EXCEPTION_OUT_OF_MEMORY, failedCheck("!ptr"));
    for (uint32_t i = 0; i < parameterCount; ++i) {
      UserParameter& parameter = m_parameters[int32_t(i)];
      parameter.id = is->readInt32();
      uint32_t byteLength = is->readUInt32();
      // Must come before the casts of byteLength to int32_t below, which hold because it is no
      // larger than what is left.
      QV_REQUIRE(byteLength <= uint32_t(is->available()), KW_OZM_EXCEPTION_IO,
                 failedCheck("is->available() < byteLength"));
      // Copied: the received data does not outlive the load.
      QV_REQUIRE(parameter.value.replace(0, 0, is->current(), int32_t(byteLength)), KW_OZM_EXCEPTION_OUT_OF_MEMORY,
                 failedCheck("!ptr"));
      // The copy above reads at the current position without moving it, so the stream is advanced
      // by hand to the next parameter.
      is->skip(int32_t(byteLength));
    }
  }
  // This flag closes the shared record, after the parameters, and not next to the user ID.
  if (extended) m_animationEnabled = is->readBoolean();
}

// Derived records call this first and then set their own fields. What the body did not hold is not
// set, so the object keeps the value it was created with.
void Object3DData::apply(const boost::intrusive_ptr<QVBaseImpl>& object) {
  object->setUserID(m_userID);
  // Tracks are added in slot order, the reverse of the file: T1, T2, T3 in the file are added as
  // T3, T2, T1.
  for (int32_t i = 0; i < m_tracks.size(); ++i) object->addAnimationTrack(m_tracks[i], m_channels[i]);
  // The serializer keeps the parameters beside the object, for getUserParametersInfo and
  // getUserParametersValue to report.
  if (m_parameters.size() > 0) m_serializer.addUserParameters(object, m_parameters);
  if (m_version == sceneformat::kExtendedObjectVersion) object->setAnimationEnabled(m_animationEnabled);
}

// ---- Transformable ---------------------------------------------------------------------------

TransformableData::TransformableData(InputStream* is, SerializerImpl& serializer, int32_t version)
    : Object3DData(is, serializer, version) {
  // The ten floats of translation, scale and orientation are present together or not at all, so
  // nothing may be read for them when the flag is false.
  m_hasComponents = is->readBoolean();
  if (m_hasComponents) {
    for (float& v : m_translation) v = is->readFloat32();
    for (float& v : m_scale) v = is->readFloat32();
    for (float& v : m_orientation) v = is->readFloat32();
  }
  // Has a flag of its own, independent of the components, so a body can hold both, one or neither.
  // A null m_transform records that none was stored.
  if (is->readBoolean()) m_transform = serializer.readTransform(is, version);
}

void TransformableData::apply(const boost::intrusive_ptr<QVBaseImpl>& object) {
  Object3DData::apply(object);
  boost::intrusive_ptr<TransformableImpl> transformable = objectAs<TransformableImpl>(object, O3D_Transformable);
  // An object of another type keeps the Object3D fields set above, and the rest is passed over
  // without an error.
  if (!transformable) return;
  if (m_hasComponents) {
    transformable->setTranslation(m_translation[0], m_translation[1], m_translation[2]);
    transformable->setScale(m_scale[0], m_scale[1], m_scale[2]);
    transformable->setOrientation(m_orientation[0], m_orientation[1], m_orientation[2], m_orientation[3]);
  }
  if (m_transform) transformable->setTransform(m_transform.get());
}

// ---- Node ----------------------------------------------------------------------------------

NodeData::NodeData(InputStream* is, SerializerImpl& serializer, int32_t version)
    : TransformableData(is, serializer, version) {
  m_renderingEnabled = is->readBoolean();
  m_pickingEnabled = is->readBoolean();
  // Maps the stored byte from 0..255 to 0..1, so 51 becomes 0.2 and 255 exactly 1.
  m_alphaFactor = float(is->read()) / 255.0f;
  m_scope = is->readInt32();
  m_aligned = is->readBoolean();
  // Targets and references are in the stream only for an aligned node. Both target bytes come
  // first, z before y, then the two references in the same order.
  if (m_aligned) {
    m_zTarget = is->read();
    m_yTarget = is->read();
    m_zReference = readReference<SceneNodeImpl>(is, serializer, O3D_SceneNode);
    m_yReference = readReference<SceneNodeImpl>(is, serializer, O3D_SceneNode);
  }
  // Older bodies end here. Reading on would take bytes that belong to the fields of a derived
  // record.
  if (version != sceneformat::kExtendedObjectVersion) return;
  m_hasBoundingBox = is->readBoolean();
  if (m_hasBoundingBox)
    for (float& v : m_boundingBox) v = is->readFloat32();
  m_hasBoundingSphere = is->readBoolean();
  if (m_hasBoundingSphere)
    for (float& v : m_boundingSphere) v = is->readFloat32();
  (void)is->readBoolean();  // a further flag: no use in this system
  if (is->readBoolean()) {
    uint32_t mask = is->readUInt32();
    // n is the position of the highest set bit plus one. A mask of 5 has 29 leading zeros, so n is
    // 3 and 6 floats are skipped. Zero is handled apart because __builtin_clz is undefined for it.
    int32_t n = mask == 0 ? 0 : 32 - __builtin_clz(mask);
    // Two lists of n values, read to keep the stream in step.
    for (int32_t i = 0; i < 2 * n; ++i) (void)is->readFloat32();
  }
  m_featuresPerUnit = is->readFloat32();
}

void NodeData::apply(const boost::intrusive_ptr<QVBaseImpl>& object) {
  TransformableData::apply(object);
  boost::intrusive_ptr<SceneNodeImpl> node = objectAs<SceneNodeImpl>(object, O3D_SceneNode);
  if (!node) return;
  node->setRenderingEnable(m_renderingEnabled);
  node->setPickingEnable(m_pickingEnabled);
  node->setAlphaFactor(m_alphaFactor);
  node->setScope(m_scope);
  // Pairs each reference with its target, z first. The node is given raw pointers, while this
  // record holds its own references to both nodes during the call.
  if (m_aligned) node->setAlignment(m_zReference.get(), m_zTarget, m_yReference.get(), m_yTarget);
  // The fields below were not read for older bodies, so the node's own settings are left alone.
  if (m_version != sceneformat::kExtendedObjectVersion) return;
  if (m_hasBoundingBox)
    node->setBoundingBox(m_boundingBox[0], m_boundingBox[1], m_boundingBox[2], m_boundingBox[3], m_boundingBox[4],
                         m_boundingBox[5]);
  if (m_hasBoundingSphere)
    node->setBoundingSphere(m_boundingSphere[0], m_boundingSphere[1], m_boundingSphere[2], m_boundingSphere[3]);
  node->setFeaturesPerUnit(m_featuresPerUnit);
}

// ---- mesh ----------------------------------------------------------------------------------

MeshData::MeshData(InputStream* is, SerializerImpl& serializer, int32_t morph, int32_t version)
    : NodeData(is, serializer, version) {
  m_vertexBuffer = readReference<VertexBufferImpl>(is, serializer, O3D_VertexBuffer);
  uint32_t submeshes = is->readUInt32();
  // Each submesh takes 8 bytes, one reference for the index buffer and one for the appearance.
  // Both lists have the same length and are filled in pairs.
  requireRoom(is, submeshes, 8);
  QV_REQUIRE(m_indexBuffers.resize(int32_t(submeshes)) && m_appearances.resize(int32_t(submeshes)),
             KW_OZM_EXCEPTION_OUT_OF_MEMORY, failedCheck("!ptr"));
  for (int32_t i = 0; i < int32_t(submeshes); ++i) {
    m_indexBuffers[i] = readReference<IndexBufferImpl>(is, serializer, O3D_IndexBuffer);
    m_appearances[i] = readReference<ExteriorImpl>(is, serializer, O3D_Exterior);
  }
  const bool extended = version == sceneformat::kExtendedObjectVersion;
  // Extended bodies store the target count for every mesh. In older ones it is there only when the
  // caller passes a nonzero morph, and without that nothing may be read here.
  if (extended || morph != 0) {
    uint32_t targets = is->readUInt32();
    // A target is a vertex buffer reference and a float weight, 8 bytes together.
    requireRoom(is, targets, 8);
    QV_REQUIRE(m_morphTargets.resize(int32_t(targets)) && m_weights.resize(int32_t(targets)),
               KW_OZM_EXCEPTION_OUT_OF_MEMORY, failedCheck("!ptr"));
    for (int32_t i = 0; i < int32_t(targets); ++i) {
      m_morphTargets[i] = readReference<VertexBufferImpl>(is, serializer, O3D_VertexBuffer);
      m_weights[i] = is->readFloat32();
    }
  }
  if (extended) {
    uint32_t subset = is->readUInt32();
    // The entries are 16-bit values, so a subset of 10 needs 20 bytes.
    requireRoom(is, subset, 2);
    QV_REQUIRE(m_morphSubset.resize(int32_t(subset)), KW_OZM_EXCEPTION_OUT_OF_MEMORY, failedCheck("!ptr"));
    for (int32_t i = 0; i < int32_t(subset); ++i) m_morphSubset[i] = is->readUInt16();
  }
}

// ---- appearance base -------------------------------------------------------------------------

AppearanceBaseData::AppearanceBaseData(InputStream* is, SerializerImpl& serializer, int32_t version)
    : Object3DData(is, serializer, version) {
  // The same byte can mean two layers: 0xC1 is 193 in a version 1 body and -63 in a later one.
  uint8_t layer = is->read();
  // Version-1 bodies store the layer unsigned, every later one signed.
  m_layer = version == 1 ? int32_t(layer) : int32_t(int8_t(layer));
  m_compositingMode = readReference<CompositingModeImpl>(is, serializer, O3D_CompositingMode);
  if (version == sceneformat::kExtendedObjectVersion) {
    m_polygonMode = readReference<PolygonSettingsImpl>(is, serializer, O3D_PolygonSettings);
    m_depthSort = is->readBoolean();
  }
}

void AppearanceBaseData::apply(const boost::intrusive_ptr<QVBaseImpl>& object) {
  Object3DData::apply(object);
  boost::intrusive_ptr<ExteriorImpl> appearance = objectAs<ExteriorImpl>(object, O3D_Exterior);
  if (!appearance) return;
  appearance->setLayer(m_layer);
  appearance->setCompositingMode(m_compositingMode);
  // Extended bodies state the polygon mode and depth sorting themselves, so the rule for older
  // bodies below is not applied to them.
  if (m_version == sceneformat::kExtendedObjectVersion) {
    appearance->setPolygonMode(m_polygonMode);
    appearance->setDepthSortEnable(m_depthSort);
    return;
  }
  // Older bodies have no depth-sort flag: what blends, or does not test
  // or write depth, is drawn back to front. A nonzero blend code is one of
  // the blending modes 64 to 67 and 71.
  const CompositingModeImpl* mode = m_compositingMode.get();
  // Without a compositing mode there is nothing to judge by, and the appearance keeps its own
  // depth-sort setting. So does one with blend code 0 and both depth test and depth write on.
  if (mode != nullptr && (mode->getBlendCode() != 0 || !mode->isDepthTestEnabled() || !mode->isDepthWriteEnabled()))
    appearance->setDepthSortEnable(true);
}

// ---- index encoding -------------------------------------------------------------------------

IndexBufferData::IndexBufferData(InputStream* is, SerializerImpl& serializer, int32_t version)
    : Object3DData(is, serializer, version) {
  // The encoding of the indices is read first but used last. In extended bodies the primitive type
  // and the strip lengths, with an encoding of their own, lie between it and the indices.
  m_indexEncoding = is->read();
  if (version == sceneformat::kExtendedObjectVersion) {
    (void)is->readBoolean();  // kept for the reader; no reader uses it
    m_primitiveType = is->read();
    m_lengthEncoding = is->read();
    // Gives either one value in m_primitiveCount or a list in m_lengths, depending on the
    // encoding's high bit.
    readEncoded(is, m_lengthEncoding, true, &m_primitiveCount, &m_lengths);
  }
  readEncoded(is, m_indexEncoding, false, &m_firstIndex, &m_indices);
}

// Reads one value into single or a list into list, and leaves the other untouched. The low seven
// bits of the encoding choose the element width and the high bit chooses a list: 129 is 0x81, a
// list of bytes, while 2 is a single 16-bit value.
void IndexBufferData::readEncoded(InputStream* is, uint8_t encoding, bool byteCounts, int32_t* single,
                                  m3g_MemBuffer<int32_t>* list) {
  const uint32_t width = encoding & 0x7F;
  // 0, 1, 2: one u32, byte or u16 value; 128, 129, 130: a list of them.
  QV_REQUIRE(width <= 2, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace());
  // Bytes and 16-bit values are widened without a sign, so a byte of 0xFF reads as 255.
  auto readValue = [is, width]() -> int32_t {
    if (width == 0) return is->readInt32();
    if (width == 1) return is->read();
    return is->readUInt16();
  };
  if ((encoding & 0x80) == 0) {
    *single = readValue();
    return;
  }
  // With byteCounts the count is stored in the same width as the elements, so a byte list can hold
  // at most 255 of them. Otherwise the count takes 32 bits whatever the width.
  uint32_t count = byteCounts ? uint32_t(readValue()) : is->readUInt32();
  // Width 0 stands for 32-bit elements, the other two are their own size in bytes. 300 elements of
  // width 2 need 600 bytes left in the body.
  const uint32_t bytesEach = width == 0 ? 4 : width;
  requireRoom(is, count, bytesEach);
  // An empty list is valid and drops what the buffer held, without asking for an allocation of no
  // elements.
  if (count == 0) {
    list->free();
    return;
  }
  QV_REQUIRE(list->reallocate(int32_t(count)) && list->length() == int32_t(count), KW_OZM_EXCEPTION_OUT_OF_MEMORY,
             failedCheck("!ptr"));
  for (uint32_t i = 0; i < count; ++i) (*list)[int32_t(i)] = readValue();
}

}  // namespace qv
