# qv_boost_headers: Boost's header-only libraries (the engine's public
# headers use intrusive_ptr). Like the Khronos headers, they are
# architecture-neutral: the cross build reaches them through a folder of
# links, so it never depends on the host's /usr/include being searched.
add_library(qv_boost_headers INTERFACE)
if(CMAKE_CROSSCOMPILING)
  if(NOT EXISTS /usr/include/boost/version.hpp)
    message(FATAL_ERROR "Boost headers not found: install libboost-dev")
  endif()
  set(dir ${CMAKE_BINARY_DIR}/boost-include)
  file(MAKE_DIRECTORY ${dir})
  if(NOT EXISTS ${dir}/boost)
    file(CREATE_LINK /usr/include/boost ${dir}/boost SYMBOLIC)
  endif()
  target_include_directories(qv_boost_headers SYSTEM INTERFACE ${dir})
else()
  find_package(Boost 1.74 REQUIRED)
  target_link_libraries(qv_boost_headers INTERFACE Boost::headers)
endif()
