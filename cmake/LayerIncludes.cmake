# qv_export_layer_includes(<target> <prefix>)
#
# Runtime host layers include their headers with the layer's path
# ("runtime/kernel/config.h"). Exporting the repository root for that would
# let a consumer reach every layer's headers; instead each layer exports a
# folder of its own in the build tree that holds only a link <prefix> to the
# layer's source folder.
function(qv_export_layer_includes target prefix)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/include)
  get_filename_component(parent ${dir}/${prefix} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT EXISTS ${dir}/${prefix})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${dir}/${prefix} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${dir})
endfunction()
