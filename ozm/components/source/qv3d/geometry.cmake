# Geometry and render-state objects, and the GL function table through
# which every GL call of the engine goes.
target_sources(qv3d PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/source/qv_HalfFloat.cpp
  ${CMAKE_CURRENT_LIST_DIR}/source/qv_GL.cpp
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
)
target_link_libraries(qv3d PUBLIC qv_gles_headers)

# The system GL entry points for the table; only programs and display tests
# that own a real context link it.
if(QV_WITH_GL)
  find_library(QV_GLESV2_LIBRARY GLESv2 REQUIRED)
  add_library(qv3d_gles STATIC ${CMAKE_CURRENT_LIST_DIR}/source/qv_GLSystem.cpp)
  target_link_libraries(qv3d_gles PUBLIC qv3d ${QV_GLESV2_LIBRARY})
endif()
