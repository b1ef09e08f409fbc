# One GoogleTest binary per unit of the scene graph.
set(QV3D_SCENE_TESTS
  qv_Bitmap
  qv_ImageCube
  qv_Texture2D
  qv_SceneNode
  qv_Set
  qv_RayIntersection
  qv_Camera
  qv_Light
  qv_ViewportCleaner
  qv_Scene
  qv_Billboard
  qv_RenderTarget
)
foreach(unit IN LISTS QV3D_SCENE_TESTS)
  qv_add_test(${unit}_test SOURCES ${unit}_test.cpp LIBS qv3d LABELS qv3d)
  target_include_directories(${unit}_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
endforeach()

# Texture upload and GL lifetime against a recording GL table (every build).
qv_add_test(qv_TextureUpload_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/qv_TextureUpload_test.cpp LIBS qv3d LABELS qv3d)
target_include_directories(qv_TextureUpload_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${QV3D_PRIVATE_INCLUDE})
