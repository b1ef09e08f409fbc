# Raster fonts and raster text: the reader and the layout in every build
# (fonts made by the font writer's library), the drawing natively under
# Xvfb.
qv_add_test(qv_RasterFont_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/qv_RasterFont_test.cpp
            LIBS qv3d qv_font_writer LABELS qv3d)
target_include_directories(qv_RasterFont_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
if(NOT CMAKE_CROSSCOMPILING)
  # The games' fonts, written at build time by the font writer.
  target_compile_definitions(qv_RasterFont_test PRIVATE QV_KOLVIRT_FONT_DIR="${CMAKE_BINARY_DIR}/kolvirt-data/data/fonts")
  add_dependencies(qv_RasterFont_test kolvirt_fonts)
endif()

qv_add_test(qv_RasterText_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/qv_RasterText_test.cpp
            LIBS qv3d qv_font_writer LABELS qv3d)
target_include_directories(qv_RasterText_test PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${QV3D_PRIVATE_INCLUDE})

if(QV_WITH_GL)
  qv_add_test(qv_RasterTextDraw_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/qv_RasterTextDraw_test.cpp
              LIBS qv3d_renderer qvgl_system zelb qv_font_writer LABELS qv3d DISPLAY)
  target_include_directories(qv_RasterTextDraw_test PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${QV3D_PRIVATE_INCLUDE})
endif()
