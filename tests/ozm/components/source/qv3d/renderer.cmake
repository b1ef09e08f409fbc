# Tests of the renderer: its GL-free parts in every build, the drawing
# against a real GLES2 context in the TV window (native, under Xvfb).
foreach(unit qv_VertexShaderPragmas qv_ShaderCache qv_SceneCache)
  qv_add_test(${unit}_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/${unit}_test.cpp LIBS qv3d LABELS qv3d)
  target_include_directories(${unit}_test PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${QV3D_PRIVATE_INCLUDE})
endforeach()

if(QV_WITH_GL)
  qv_add_test(qv_Renderer_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/qv_Renderer_test.cpp
              LIBS qv3d_renderer qvgl_system qvgl_test_support zelb LABELS qv3d DISPLAY)
  target_include_directories(qv_Renderer_test PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${QV3D_PRIVATE_INCLUDE})
  qv_add_test(qv_MeshDraw_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/qv_MeshDraw_test.cpp
              LIBS qv3d_renderer qvgl_system zelb LABELS qv3d DISPLAY)
  target_include_directories(qv_MeshDraw_test PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${QV3D_PRIVATE_INCLUDE})
  # Several renderers in one process, one after another: a binary of its own.
  qv_add_test(qv_RendererInstances_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/qv_RendererInstances_test.cpp
              LIBS qv3d_renderer qvgl_system zelb LABELS qv3d DISPLAY)
  target_include_directories(qv_RendererInstances_test PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${QV3D_PRIVATE_INCLUDE})
  # The background picture of raw pixels and its C entry; its first case
  # needs the window's renderer never bound, so it has a binary of its own.
  qv_add_test(qv_BackgroundImage_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/qv_BackgroundImage_test.cpp
              LIBS qv3d_renderer qvgl_system zelb LABELS qv3d DISPLAY)
  target_include_directories(qv_BackgroundImage_test PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${QV3D_PRIVATE_INCLUDE})
endif()

# Generated fixed-pipeline programs and backgrounds, drawn (native, Xvfb).
if(QV_WITH_GL)
  qv_add_test(qv_FixedPipeline_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/qv_FixedPipeline_test.cpp
              LIBS qv3d_renderer qvgl_system zelb LABELS qv3d DISPLAY)
  target_include_directories(qv_FixedPipeline_test PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${QV3D_PRIVATE_INCLUDE})
endif()

if(QV_WITH_GL)
  qv_add_test(qv_RendererTextures_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/qv_RendererTextures_test.cpp
              LIBS qv3d_renderer qvgl_system zelb LABELS qv3d DISPLAY)
  target_include_directories(qv_RendererTextures_test PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${QV3D_PRIVATE_INCLUDE})
endif()

# Scene files from the writer tool, loaded and drawn (native, Xvfb).
if(QV_WITH_GL)
  qv_add_test(qv_SceneRender_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/qv_SceneRender_test.cpp
              LIBS qv3d_renderer qvgl_system zelb qv_scene_writer LABELS qv3d DISPLAY)
  target_include_directories(qv_SceneRender_test PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${QV3D_PRIVATE_INCLUDE})
  find_package(PNG REQUIRED)
  target_link_libraries(qv_SceneRender_test PRIVATE PNG::PNG)
  target_compile_definitions(qv_SceneRender_test PRIVATE QV_QVVIEW_PATH="$<TARGET_FILE:qvview>"
                                                         QV_QVSCENE_PATH="$<TARGET_FILE:qvscene>")
  add_dependencies(qv_SceneRender_test qvview qvscene)
endif()
