# Fonts and text: raster fonts (.rf2) and the raster text node.
target_sources(qv3d PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/qv_RasterFont.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_RasterText.cpp
)
