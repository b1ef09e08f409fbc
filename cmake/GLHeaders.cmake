# qv_gles_headers: the OpenGL ES 2.0 headers without the library. The
# engine names GL types and enumerants everywhere but calls GL only through
# its function table, so its portable parts also build for ARM, where no
# GLES library is installed: the cross build gets the (architecture-neutral)
# Khronos headers through a folder of links, never the host's /usr/include.
add_library(qv_gles_headers INTERFACE)
if(CMAKE_CROSSCOMPILING)
  set(dir ${CMAKE_BINARY_DIR}/khronos-include)
  file(MAKE_DIRECTORY ${dir})
  foreach(sub GLES2 KHR EGL)
    if(EXISTS /usr/include/${sub} AND NOT EXISTS ${dir}/${sub})
      file(CREATE_LINK /usr/include/${sub} ${dir}/${sub} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(qv_gles_headers SYSTEM INTERFACE ${dir})
endif()
