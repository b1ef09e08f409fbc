# The scene graph: nodes, groups and picking, camera, light, world, and the
# textures, bitmap part and background they hold.
target_sources(qv3d PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/source/qv_ImageBase.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/source/qv_Bitmap.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/source/qv_ImageCube.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/source/qv_TextureUpload.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/source/qv_Texture.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/source/qv_Texture2D.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/source/qv_SceneNode.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/source/qv_RayIntersection.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/source/qv_Set.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/source/qv_Camera.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/source/qv_Light.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/source/qv_ViewportCleaner.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/source/qv_Scene.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/source/qv_Billboard.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/source/qv_RenderTarget.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/source/qv_RenderPass.cpp
)
