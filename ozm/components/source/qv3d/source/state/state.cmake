# Render state: the appearance and the parts it holds (compositing and
# polygon modes, blender, stencil, material, fog, textures and their
# combiner, shader programs and user uniforms), and the serials by which
# the renderer's state cache knows them.
target_sources(qv3d PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/qv_CompositingMode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_PolygonSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_Material.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_ShaderProgram.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_ShaderUniforms.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_Fog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_Exterior.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_StateSerial.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_Blender.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_Stencil.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_TextureCombiner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_Texture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_Texture2D.cpp
)
