# Images: the image base, bitmaps and cube images, the image file loaders
# (PNG through libpng, JPEG through libjpeg, KTX) and the upload of images
# into GL textures.
target_sources(qv3d PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/qv_ImageBase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_Bitmap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_ImageCube.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_TextureUpload.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_ImageLoaderPNG.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_ImageLoaderJPEG.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_ImageLoaderKTX.cpp
)
if(CMAKE_CROSSCOMPILING)
  # The ARM tests run under qemu without the armel shared libraries: the
  # sysroot's static libpng and libjpeg are linked.
  set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
endif()
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
target_link_libraries(qv3d PRIVATE PNG::PNG JPEG::JPEG)
# jpeglib.h includes jconfig.h, which Debian keeps in the multiarch folder
# (the ARM sysroot's is not on the cross compiler's path).
find_path(QV_JCONFIG_DIR jconfig.h HINTS ${JPEG_INCLUDE_DIRS} PATH_SUFFIXES ${CMAKE_LIBRARY_ARCHITECTURE} arm-linux-gnueabi)
if(QV_JCONFIG_DIR)
  target_include_directories(qv3d PRIVATE ${QV_JCONFIG_DIR})
endif()
