# Generated check that every public header compiles on its own with only its
# target's usage requirements, as a consumer that includes it would: one
# small source per header (including it twice, so a missing guard shows),
# compiled in an object library that links nothing but that target.
#
# A library's public headers are the headers found in its include folders
# inside the project (folders that hold a CMakeLists.txt of their own are
# another target's and are skipped). A target whose headers share a folder
# with another's claims them with the QV_PUBLIC_HEADERS property (absolute
# paths, included by file name); the folder's owner then leaves them to it.
#
# QV_CHECK_HEADERS is on in plain native builds; the cross and sanitizer
# builds compile the same headers with the same rules, so they skip them.
if(CMAKE_CROSSCOMPILING OR QV_SANITIZE)
  set(default OFF)
else()
  set(default ON)
endif()
option(QV_CHECK_HEADERS "Compile every public header alone as part of the build" ${default})

# Headers under `dir` as "<base>|<path relative to base>"; `owner` is the
# source folder of the target, whose own CMakeLists.txt does not stop the
# walk (its include folder may reach it through a link).
function(qv_collect_headers dir base owner out)
  file(GLOB children LIST_DIRECTORIES true "${dir}/*")
  set(found)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${child})
      get_filename_component(real ${child} REALPATH)
      if(NOT EXISTS ${child}/CMakeLists.txt OR real STREQUAL owner)
        qv_collect_headers(${child} ${base} ${owner} sub)
        list(APPEND found ${sub})
      endif()
    elseif(child MATCHES "\\.(h|hpp)$")
      file(RELATIVE_PATH rel ${base} ${child})
      list(APPEND found "${base}|${rel}")
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# qv_add_header_checks(<layer folder>...): checks the libraries those
# folders define.
function(qv_add_header_checks)
  if(NOT QV_CHECK_HEADERS)
    return()
  endif()
  set(libraries)
  set(claimed)
  foreach(layer IN LISTS ARGN)
    get_property(defined DIRECTORY ${PROJECT_SOURCE_DIR}/${layer} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS defined)
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(STATIC|SHARED|INTERFACE)_LIBRARY$")
        list(APPEND libraries ${target})
        get_target_property(own ${target} QV_PUBLIC_HEADERS)
        foreach(header IN LISTS own)
          get_filename_component(real ${header} REALPATH)
          list(APPEND claimed ${real})
        endforeach()
      endif()
    endforeach()
  endforeach()

  foreach(target IN LISTS libraries)
    set(entries)
    get_target_property(own ${target} QV_PUBLIC_HEADERS)
    get_target_property(dirs ${target} INTERFACE_INCLUDE_DIRECTORIES)
    if(own)
      # Claimed headers sit in a folder the target reaches through its
      # links, and are included by file name.
      foreach(header IN LISTS own)
        get_filename_component(folder ${header} DIRECTORY)
        get_filename_component(name ${header} NAME)
        list(APPEND entries "${folder}|${name}")
      endforeach()
    else()
      foreach(dir IN LISTS dirs)
        if(dir MATCHES "^\\$<" OR NOT IS_DIRECTORY ${dir})
          continue()
        endif()
        # Only the project's own folders (the build folder's included).
        string(FIND "${dir}/" "${PROJECT_SOURCE_DIR}/" in_source)
        string(FIND "${dir}/" "${PROJECT_BINARY_DIR}/" in_binary)
        if(NOT (in_source EQUAL 0 OR in_binary EQUAL 0))
          continue()
        endif()
        get_target_property(owner ${target} SOURCE_DIR)
        get_filename_component(owner ${owner} REALPATH)
        qv_collect_headers(${dir} ${dir} ${owner} found)
        foreach(entry IN LISTS found)
          string(REPLACE "|" ";" pair "${entry}")
          list(JOIN pair "/" path)
          get_filename_component(path ${path} REALPATH)
          if(NOT path IN_LIST claimed)
            list(APPEND entries ${entry})
          endif()
        endforeach()
      endforeach()
    endif()
    if(NOT entries)
      continue()
    endif()

    set(sources)
    foreach(entry IN LISTS entries)
      string(REPLACE "|" ";" pair "${entry}")
      list(GET pair 1 rel)
      string(MAKE_C_IDENTIFIER ${rel} stem)
      set(file ${PROJECT_BINARY_DIR}/header_check/${target}/${stem}.cpp)
      set(text "// Generated: ${rel} compiles alone with ${target}'s usage requirements.\n#include \"${rel}\"\n#include \"${rel}\"\n")
      if(EXISTS ${file})
        file(READ ${file} old)
      else()
        set(old "")
      endif()
      if(NOT old STREQUAL text)
        file(WRITE ${file} "${text}")
      endif()
      list(APPEND sources ${file})
    endforeach()
    add_library(${target}_header_check OBJECT ${sources})
    target_link_libraries(${target}_header_check PRIVATE ${target})
    # Merged into one source, a header would borrow the includes of the
    # headers before it: each must stay a source of its own.
    set_target_properties(${target}_header_check PROPERTIES UNITY_BUILD OFF)
  endforeach()
endfunction()
