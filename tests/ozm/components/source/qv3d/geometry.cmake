# Tests of the geometry and render-state objects.
set(QV3D_GEOMETRY_TESTS
  qv_HalfFloat
  qv_VertexArray
  qv_VertexBuffer
  qv_IndexBuffer
  qv_CompositingMode
  qv_PolygonSettings
  qv_Material
  qv_ShaderProgram
  qv_ShaderUniforms
  qv_Exterior
  qv_Mesh
  qv_SkinnedMesh
)
foreach(unit IN LISTS QV3D_GEOMETRY_TESTS)
  qv_add_test(${unit}_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/${unit}_test.cpp LIBS qv3d LABELS qv3d)
  target_include_directories(${unit}_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
endforeach()
# The buffers' uploads, against the GL table's fake.
target_link_libraries(qv_VertexBuffer_test PRIVATE qvgl_test_support)
target_link_libraries(qv_IndexBuffer_test PRIVATE qvgl_test_support)

# The upload protocol against a real GLES2 context (native builds only).
if(QV_WITH_GL)
  find_library(QV_EGL_LIBRARY EGL REQUIRED)
  qv_add_test(qv_GLUpload_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/qv_GLUpload_test.cpp
              LIBS qv3d qvgl_system ${QV_EGL_LIBRARY} LABELS qv3d DISPLAY)
endif()

# Render-state objects and the generated fixed-pipeline shader text.
foreach(unit qv_StateObjects qv_EmulationShader)
  qv_add_test(${unit}_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/${unit}_test.cpp LIBS qv3d LABELS qv3d)
  target_include_directories(${unit}_test PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${QV3D_PRIVATE_INCLUDE})
endforeach()
