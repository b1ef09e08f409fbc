/*
 * Groups the state objects, textures, shader program and uniform tables that make up an
 * appearance. Searches, reference lists and animation walk its parts in a fixed order, the state
 * objects first and then the textures from the highest unit down to 0. Shader uniforms from
 * several tables are reached through one flat index, which m_remap translates to a table and a
 * position in it. Replacing the program or adding a table resets the mapping stamp.
 */
#include "qv_Exterior.h"

#include "core/qv_ReferenceWalk.h"
#include "core/qv_Throw.h"
#include "ozm_Error.h"
#include "qv_Scene.h"

namespace qv {

static const DuplicatorRegistration g_exteriorDuplicator(O3D_Exterior, &copyObject<ExteriorImpl>);

// The members copied here are pointers to shared objects, apart from the layer and sort settings.
// Source and copy therefore use the same material and textures, and a change made inside one of
// those shows in both.
ExteriorImpl::ExteriorImpl(const ExteriorImpl* source)
    : QVBaseImpl(source),
      m_compositingMode(source->m_compositingMode),
      m_polygonMode(source->m_polygonMode),
      m_depthSort(source->m_depthSort),
      m_layer(source->m_layer),
      m_fog(source->m_fog),
      m_material(source->m_material) {
  for (uint32_t unit = 0; unit < NUM_TEXTURE_UNITS_FIXED; ++unit) m_textures[unit] = source->m_textures[unit];
}

ExteriorImpl::~ExteriorImpl() {
  // Tables before the program whose uniforms they feed; the components in
  // the reverse of their order.
  m_uniformMapping.clear();
  m_remap.clear();
  m_uniformTables.clear();
  m_program.reset();
  m_bones.free();
  for (auto& texture : m_textures) texture.reset();
  m_pointSpriteMode.reset();
  m_material.reset();
  m_fog.reset();
  m_polygonMode.reset();
  m_compositingMode.reset();
}

// Fills out with borrowed pointers that add no reference. Unset parts come back as null, so the
// callers test every entry. The order here sets the order of find, getReferences and findAll.
void ExteriorImpl::components(QVBaseImpl* out[5]) const {
  out[0] = m_compositingMode.get();
  out[1] = m_polygonMode.get();
  out[2] = m_fog.get();
  out[3] = m_material.get();
  out[4] = m_pointSpriteMode.get();
}

// ---- traversals ---------------------------------------------------------------------

boost::intrusive_ptr<QVBaseImpl> ExteriorImpl::find(int32_t userID) {
  // Depth-first search: this object and what the base class covers come first, then each part's
  // own subtree. The first match ends the walk, so later parts are not visited.
  boost::intrusive_ptr<QVBaseImpl> found = QVBaseImpl::find(userID);
  if (found) return found;
  QVBaseImpl* parts[5];
  components(parts);
  for (QVBaseImpl* part : parts) {
    if (part == nullptr) continue;
    found = part->find(userID);
    if (found) return found;
  }
  for (int32_t unit = NUM_TEXTURE_UNITS_FIXED - 1; unit >= 0; --unit) {
    if (!m_textures[unit]) continue;
    found = m_textures[unit]->find(userID);
    if (found) return found;
  }
  return nullptr;
}

// With a null array this only counts, which lets a caller size its array first. An object set in
// two texture units is counted and listed once per unit.
int32_t ExteriorImpl::getReferences(QVBaseArray* references) {
  int32_t count = QVBaseImpl::getReferences(references);
  QVBaseImpl* parts[5];
  components(parts);
  for (QVBaseImpl* part : parts) {
    if (part == nullptr) continue;
    ++count;
    if (references != nullptr) appendReferenceTo(*references, part);
  }
  for (int32_t unit = NUM_TEXTURE_UNITS_FIXED - 1; unit >= 0; --unit) {
    if (!m_textures[unit]) continue;
    ++count;
    if (references != nullptr) appendReferenceTo(*references, m_textures[unit].get());
  }
  return count;
}

int32_t ExteriorImpl::findAll(int32_t typeMask, QVBaseArray& found) {
  int32_t added = QVBaseImpl::findAll(typeMask, found);
  QVBaseImpl* parts[5];
  components(parts);
  auto appendIfMatching = [&](QVBaseImpl* object) {
    // Only an array that owns its storage can grow, so nothing is added to a view.
    if (!isOfClass(object->getO3DType(), typeMask) || !found.owns()) return;
    // Skips an object that is already in the list, including entries found before this call. The
    // same texture in two units is therefore added and counted once.
    for (int32_t i = found.length() - 1; i >= 0; --i)
      if (found[i].get() == object) return;
    appendReferenceTo(found, object);
    ++added;
  };
  // The five state objects hold nothing further to search.
  for (QVBaseImpl* part : parts)
    if (part != nullptr) appendIfMatching(part);
  for (int32_t unit = NUM_TEXTURE_UNITS_FIXED - 1; unit >= 0; --unit) {
    if (!m_textures[unit]) continue;
    appendIfMatching(m_textures[unit].get());
    // A texture can hold further objects, so its own search runs even when the texture itself does
    // not match the type mask.
    added += m_textures[unit]->findAll(typeMask, found);
  }
  return added;
}

// Animates the parts and returns the shortest validity any of them reports. If the fog is valid
// for 40 and the material for 15, the result is 15. With animation disabled, or no part that has
// tracks, it stays QV_VALIDITY_INFINITE.
int32_t ExteriorImpl::animateImpl(int32_t worldTime) {
  if (!isAnimationEnabled()) return QV_VALIDITY_INFINITE;
  int32_t validity = QV_VALIDITY_INFINITE;
  auto animatePart = [&](QVBaseImpl* part) {
    if (part == nullptr || !part->isAnimationEnabled() || part->getAnimationTrackCount() == 0) return;
    int32_t partValidity = part->animateImpl(worldTime);
    if (partValidity < validity) validity = partValidity;
  };
  // The polygon and point-sprite modes have nothing to animate.
  animatePart(m_compositingMode.get());
  animatePart(m_fog.get());
  animatePart(m_material.get());
  for (int32_t unit = NUM_TEXTURE_UNITS_FIXED - 1; unit >= 0; --unit) animatePart(m_textures[unit].get());
  return validity;
}

// Uses the same filter and the same part order as animateImpl. The parts share events and count,
// so each one continues where the previous one stopped.
void ExteriorImpl::_findAnimationEvents(int32_t from, int32_t to, int32_t unused, AnimationEventArray* events,
                                        int32_t& count) {
  auto forward = [&](QVBaseImpl* part) {
    if (part == nullptr || !part->isAnimationEnabled() || part->getAnimationTrackCount() == 0) return;
    part->_findAnimationEvents(from, to, unused, events, count);
  };
  forward(m_compositingMode.get());
  forward(m_fog.get());
  forward(m_material.get());
  for (int32_t unit = NUM_TEXTURE_UNITS_FIXED - 1; unit >= 0; --unit) forward(m_textures[unit].get());
}

// ---- setters ---------------------------------------------------------------------------

void ExteriorImpl::setLayer(int32_t layer) {
  m_layer = layer;
  // Both the sort-key epoch and the scene-wide version move on every call, even when the layer
  // keeps its value.
  moveSortKeyEpoch();
  SceneImpl::bumpGlobalVersion();
}

boost::intrusive_ptr<Texture2DImpl> ExteriorImpl::getTexture(uint32_t index) const {
  QV_REQUIRE(index < NUM_TEXTURE_UNITS_FIXED, KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE,
             failedCheck("index >= NUM_TEXTURE_UNITS_FIXED"));
  return m_textures[index];
}

void ExteriorImpl::setTexture(uint32_t index, const boost::intrusive_ptr<Texture2DImpl>& texture) {
  QV_REQUIRE(index < NUM_TEXTURE_UNITS_FIXED, KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE,
             failedCheck("index >= NUM_TEXTURE_UNITS_FIXED"));
  m_textures[index] = texture;
}

void ExteriorImpl::setSkinning(uint32_t boneCount, uint32_t influencesPerVertex) {
  m_skinned = true;
  m_boneCount = boneCount;
  m_influences = influencesPerVertex;
}

void ExteriorImpl::setSkinningBones(const com_Array<boost::intrusive_ptr<MatrixImpl>>& bones) {
  m_bones.free();
  m_bones = bones;
}

void ExteriorImpl::setShaderProgram(const boost::intrusive_ptr<ShaderProgramImpl>& program) {
  m_program = program;
  // The mapping belongs to the old program, so it is dropped, and the stamp and the emulation hash
  // go back to 0 with it.
  m_uniformMapping.clear();
  m_mappingStamp = 0;
  m_emulationHash = 0;
}

// Gives each uniform of the new table the next flat index. If the first table has 3 uniforms and
// the second has 2, flat index 4 becomes table 1, uniform 1. The count is read once, so entries
// are made just for the uniforms the table holds at this moment.
void ExteriorImpl::addShaderUniforms(const boost::intrusive_ptr<ShaderUniformsImpl>& uniforms) {
  QV_REQUIRE(uniforms, KW_OZM_EXCEPTION_NULL_POINTER, failedCheck("!uniforms"));
  int32_t count = uniforms->getUniformCount();
  int32_t table = m_uniformTables.size();
  int32_t firstNew = m_remap.size();
  for (int32_t i = 0; i < count; ++i) {
    if (!m_remap.append(Remap{table, i})) {
      // Takes back the entries added so far. Otherwise they would name a table that was not
      // appended, and getUniform would index past m_uniformTables.
      m_remap.resize(firstNew);
      QV_REQUIRE(false, KW_OZM_EXCEPTION_OUT_OF_MEMORY, failedCheck("true"));
    }
  }
  if (!m_uniformTables.append(uniforms)) {
    m_remap.resize(firstNew);
    QV_REQUIRE(false, KW_OZM_EXCEPTION_OUT_OF_MEMORY, failedCheck("true"));
  }
  m_mappingStamp = 0;
}

void ExteriorImpl::removeShaderUniforms() {
  m_uniformTables.clear();
  m_remap.clear();
  m_uniformMapping.clear();
}

// The index is the flat one built by addShaderUniforms and is not checked here, so the caller must
// keep it below the size of m_remap.
UniformData* ExteriorImpl::getUniform(int32_t index) {
  const Remap& remap = m_remap[index];
  return m_uniformTables[remap.table]->uniformAt(remap.index);
}

}  // namespace qv
