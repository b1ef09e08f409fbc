# The renderer. Its GL-free parts (vertex-shader pragmas, the program-binary
# blob, the scene cache and batch order) are part of the engine core, so
# that they build and are tested on the TV's CPU too; the GL-bound front end
# and internal renderer form qv3d_renderer (native builds with GL only).
target_sources(qv3d PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/source/qv_VertexShaderPragmas.cpp
  ${CMAKE_CURRENT_LIST_DIR}/source/qv_ShaderCache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/source/qv_SceneCache.cpp
)

if(QV_WITH_GL)
  add_library(qv3d_renderer STATIC
    ${CMAKE_CURRENT_LIST_DIR}/source/qv_Renderer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/source/qv_RendererInternal.cpp
  )
  target_include_directories(qv3d_renderer PRIVATE ${CMAKE_CURRENT_LIST_DIR}/source)
  target_link_libraries(qv3d_renderer PUBLIC qv3d qv3d_gles platform_gles)
endif()
