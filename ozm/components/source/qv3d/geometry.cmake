# Geometry and render-state objects. Their GL calls go through the table of
# the layer below (qvgl).
target_sources(qv3d PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/source/qv_HalfFloat.cpp
  ${CMAKE_CURRENT_LIST_DIR}/source/qv_VertexArray.cpp
  ${CMAKE_CURRENT_LIST_DIR}/source/qv_VertexBuffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/source/qv_IndexBuffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/source/qv_CompositingMode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/source/qv_PolygonSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/source/qv_Material.cpp
  ${CMAKE_CURRENT_LIST_DIR}/source/qv_ShaderProgram.cpp
  ${CMAKE_CURRENT_LIST_DIR}/source/qv_ShaderUniforms.cpp
  ${CMAKE_CURRENT_LIST_DIR}/source/qv_Fog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/source/qv_Exterior.cpp
  ${CMAKE_CURRENT_LIST_DIR}/source/qv_Mesh.cpp
  ${CMAKE_CURRENT_LIST_DIR}/source/qv_MorphVertexBuffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/source/qv_SkinnedMesh.cpp
)
target_link_libraries(qv3d PUBLIC qvgl)
# Render-state objects of appearances and compositing modes.
target_sources(qv3d PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/source/qv_StateSerial.cpp
  ${CMAKE_CURRENT_LIST_DIR}/source/qv_Blender.cpp
  ${CMAKE_CURRENT_LIST_DIR}/source/qv_Stencil.cpp
  ${CMAKE_CURRENT_LIST_DIR}/source/qv_TextureCombiner.cpp
)
