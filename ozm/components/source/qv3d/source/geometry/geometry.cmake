# Geometry: vertex arrays and buffers, index buffers, meshes, morphing and
# skinning. Their GL calls go through the table of the layer below (qvgl).
target_sources(qv3d PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/qv_HalfFloat.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_VertexArray.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_VertexBuffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_IndexBuffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_Mesh.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_MorphVertexBuffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_SkinnedMesh.cpp
)
target_link_libraries(qv3d PUBLIC qvgl)
