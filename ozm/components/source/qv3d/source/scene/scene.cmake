# The scene graph: nodes, groups and picking, camera, light, world,
# sprites, the background, and the off-screen targets and passes.
target_sources(qv3d PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/qv_SceneNode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_RayIntersection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_Set.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_Camera.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_Light.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_ViewportCleaner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_Scene.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_Billboard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_RenderTarget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_RenderPass.cpp
)
