# The renderer. Its GL-free parts (vertex-shader pragmas, the program-binary
# blob, the scene cache and batch order, the generated programs' text) are
# part of the engine core, so that they build and are tested on the TV's
# CPU too; the GL-bound front end and internal renderer form qv3d_renderer
# (native builds with GL only).
target_sources(qv3d PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/qv_VertexShaderPragmas.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_ShaderCache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_SceneCache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_EmulationShader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_EmulationTemplates.cpp
)

if(QV_WITH_GL)
  add_library(qv3d_renderer STATIC
    ${CMAKE_CURRENT_LIST_DIR}/qv_Renderer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/qv_RendererInternal.cpp
    ${CMAKE_CURRENT_LIST_DIR}/qv_RendererFrame.cpp
    ${CMAKE_CURRENT_LIST_DIR}/qv_RendererState.cpp
    ${CMAKE_CURRENT_LIST_DIR}/qv_RendererPrograms.cpp
    ${CMAKE_CURRENT_LIST_DIR}/qv_RendererUniforms.cpp
    ${CMAKE_CURRENT_LIST_DIR}/qv_RendererAttributes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/qv_RendererDraws.cpp
    ${CMAKE_CURRENT_LIST_DIR}/qv_EmulationProgram.cpp
    ${CMAKE_CURRENT_LIST_DIR}/qv_Background.cpp
    ${CMAKE_CURRENT_LIST_DIR}/qv_BackgroundImage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/qv_RendererTextures.cpp
  )
  target_include_directories(qv3d_renderer PRIVATE ${QV3D_SOURCE_DIR})
  # qv_Renderer.h names the adaptation's render-target record.
  target_link_libraries(qv3d_renderer PUBLIC qv3d platform_gles)
  # Its header sits with the engine's, but needs the adaptation's record.
  set_property(TARGET qv3d_renderer PROPERTY QV_PUBLIC_HEADERS ${QV3D_INCLUDE_DIR}/qv_Renderer.h)
endif()
