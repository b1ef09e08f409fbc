# Files and resources: the resource loader (storage) and the scene-file
# reader with its stream, its compressed sections, its object readers and
# its external references.
find_package(ZLIB REQUIRED)
target_sources(qv3d PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/qv_Storage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_Serializer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_Serializer_stream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_Serializer_read.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_Serializer_zstream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_Serializer_abstract.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_Serializer_geometry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_Serializer_appearance.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_Serializer_meshes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_Serializer_nodes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_Serializer_textures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_Serializer_animation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qv_Serializer_xref.cpp
)
target_link_libraries(qv3d PRIVATE ZLIB::ZLIB)
