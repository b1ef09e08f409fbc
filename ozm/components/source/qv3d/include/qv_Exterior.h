// The appearance: the rendering attributes a submesh, sprite or text is
// drawn with. It owns nothing but references: every component is a shared,
// counted engine object that several appearances may hold.
#pragma once

#include <cstdint>

#include <boost/intrusive_ptr.hpp>

#include "com_Array.h"
#include "ozm_Vector.h"
#include "qv_CompositingMode.h"
#include "qv_DrawDataEpoch.h"
#include "qv_Fog.h"
#include "qv_Material.h"
#include "qv_Matrix.h"
#include "qv_PointSpriteMode.h"
#include "qv_PolygonSettings.h"
#include "qv_QVBase.h"
#include "qv_ShaderProgram.h"
#include "qv_ShaderUniforms.h"
#include "qv_Texture2D.h"

namespace qv {

class ExteriorImpl : public QVBaseImpl {
 public:
  static constexpr uint32_t NUM_TEXTURE_UNITS_FIXED = 8;

  // Where an appearance-wide uniform index points: the table's position in
  // the uniform tables and the uniform's id in that table.
  struct Remap {
    int32_t table;
    int32_t index;
  };

  ExteriorImpl() = default;
  // The copy of duplicate: shares compositing mode, polygon mode, fog,
  // material and textures, copies depth sort and layer; leaves out the
  // point-sprite mode, program, uniform tables and skinning.
  explicit ExteriorImpl(const ExteriorImpl* source);
  ~ExteriorImpl() override;

  int32_t getO3DType() const override { return O3D_Exterior; }
  boost::intrusive_ptr<QVBaseImpl> find(int32_t userID) override;
  int32_t findAll(int32_t typeMask, QVBaseArray& found) override;
  int32_t getReferences(QVBaseArray* references) override;
  int32_t animateImpl(int32_t worldTime) override;
  void _findAnimationEvents(int32_t from, int32_t to, int32_t unused, AnimationEventArray* events,
                            int32_t& count) override;

  // The layer, the compositing mode and the depth-sort switch order
  // batches: their setters move the sort-key epoch.
  void setCompositingMode(const boost::intrusive_ptr<CompositingModeImpl>& mode) {
    m_compositingMode = mode;
    moveSortKeyEpoch();
  }
  const boost::intrusive_ptr<CompositingModeImpl>& getCompositingMode() const { return m_compositingMode; }
  void setPolygonMode(const boost::intrusive_ptr<PolygonSettingsImpl>& mode) { m_polygonMode = mode; }
  const boost::intrusive_ptr<PolygonSettingsImpl>& getPolygonMode() const { return m_polygonMode; }
  void setDepthSortEnable(bool enable) {
    m_depthSort = enable;
    moveSortKeyEpoch();
  }
  bool isDepthSortEnabled() const { return m_depthSort; }
  // Also advances the global scene version: the layer orders batches.
  void setLayer(int32_t layer);
  int32_t getLayer() const { return m_layer; }
  void setFog(const boost::intrusive_ptr<FogImpl>& fog) { m_fog = fog; }
  const boost::intrusive_ptr<FogImpl>& getFog() const { return m_fog; }
  void setMaterial(const boost::intrusive_ptr<MaterialImpl>& material) { m_material = material; }
  const boost::intrusive_ptr<MaterialImpl>& getMaterial() const { return m_material; }
  void setPointSpriteMode(const boost::intrusive_ptr<PointSpriteModeImpl>& mode) { m_pointSpriteMode = mode; }
  const boost::intrusive_ptr<PointSpriteModeImpl>& getPointSpriteMode() const { return m_pointSpriteMode; }

  // Units 0..7; above 7 (a negative index passed as unsigned included)
  // throws type 3 and changes nothing.
  boost::intrusive_ptr<Texture2DImpl> getTexture(uint32_t index) const;
  void setTexture(uint32_t index, const boost::intrusive_ptr<Texture2DImpl>& texture);
  // The frame path's read of unit 0..7 (not checked): no reference is
  // taken, the appearance holds the texture while its batch is drawn.
  Texture2DImpl* textureOnUnit(uint32_t index) const { return m_textures[index].get(); }

  // Marks the appearance skinned for the generated skinning shader; nothing
  // clears it.
  void setSkinning(uint32_t boneCount, uint32_t influencesPerVertex);
  bool isSkinned() const { return m_skinned; }
  uint32_t getBoneCount() const { return m_boneCount; }
  uint32_t getInfluencesPerVertex() const { return m_influences; }
  // An owning array is copied (one more reference per matrix), a view is
  // aliased.
  void setSkinningBones(const com_Array<boost::intrusive_ptr<MatrixImpl>>& bones);
  const com_Array<boost::intrusive_ptr<MatrixImpl>>& getSkinningBones() const { return m_bones; }

  // Also empties the uniform mapping (stamp 0) and marks the program as the
  // user's (emulation hash 0).
  void setShaderProgram(const boost::intrusive_ptr<ShaderProgramImpl>& program);
  const boost::intrusive_ptr<ShaderProgramImpl>& getShaderProgram() const { return m_program; }
  // Maps the table's current uniforms to the next appearance-wide indices;
  // uniforms added to the table later get none.
  void addShaderUniforms(const boost::intrusive_ptr<ShaderUniformsImpl>& uniforms);
  void removeShaderUniforms();
  int32_t getShaderUniformsCount() const { return m_uniformTables.size(); }
  // Number of appearance-wide uniform indices.
  int32_t getUniformCount() const { return m_remap.size(); }
  const Remap& getRemap(int32_t index) const { return m_remap[index]; }
  // The record of an appearance-wide index, owned by its table (no
  // reference is added); the index is not checked.
  UniformData* getUniform(int32_t index);

  // Renderer state: the uniform mapping built for the program whose link
  // stamp is getMappingStamp().
  ozm_Vector<int32_t>& uniformMapping() { return m_uniformMapping; }
  int32_t getMappingStamp() const { return m_mappingStamp; }
  void setMappingStamp(int32_t stamp) { m_mappingStamp = stamp; }
  // The generated program's feature hash; 0 for a user program or none.
  int32_t getEmulationHash() const { return m_emulationHash; }
  void setEmulationHash(int32_t hash) { m_emulationHash = hash; }

 private:
  // Components in the order find and the other traversals visit them.
  void components(QVBaseImpl* out[5]) const;

  boost::intrusive_ptr<CompositingModeImpl> m_compositingMode;
  boost::intrusive_ptr<PolygonSettingsImpl> m_polygonMode;
  bool m_depthSort = false;
  int32_t m_layer = 0;
  boost::intrusive_ptr<FogImpl> m_fog;
  boost::intrusive_ptr<MaterialImpl> m_material;
  boost::intrusive_ptr<PointSpriteModeImpl> m_pointSpriteMode;
  boost::intrusive_ptr<Texture2DImpl> m_textures[NUM_TEXTURE_UNITS_FIXED];
  bool m_skinned = false;
  uint32_t m_boneCount = 0;
  uint32_t m_influences = 0;
  com_Array<boost::intrusive_ptr<MatrixImpl>> m_bones;
  boost::intrusive_ptr<ShaderProgramImpl> m_program;
  ozm_Vector<boost::intrusive_ptr<ShaderUniformsImpl>> m_uniformTables;
  // One entry per uniform of every added table; the position is the
  // appearance-wide index.
  ozm_Vector<Remap> m_remap;
  int32_t m_mappingStamp = -1;
  ozm_Vector<int32_t> m_uniformMapping;
  int32_t m_emulationHash = 0;
};

}  // namespace qv
