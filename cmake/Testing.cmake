# qv_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [DISPLAY] [TIMEOUT s])
#
# One GoogleTest binary is one CTest test, linked with the layer-free test
# support of tests/support/. LABELS name the layer so one layer's tests can
# be run with `ctest -L <layer>`. DISPLAY marks a test that needs an X
# server: it gets the label "display" and is not built in the ARM build. In the ARM build the binary runs under qemu-arm through
# CMAKE_CROSSCOMPILING_EMULATOR.

if(QV_BUILD_TESTS)
  if(CMAKE_CROSSCOMPILING)
    # Debian ships GoogleTest as source; build it with the cross compiler.
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    foreach(lib gtest gtest_main gmock)
      if(NOT TARGET GTest::${lib})
        add_library(GTest::${lib} ALIAS ${lib})
      endif()
    endforeach()
  else()
    find_package(GTest REQUIRED)
  endif()
endif()

# Under AddressSanitizer the display tests keep Mesa's DRI driver loaded
# until the process ends. EGL unloads it at eglTerminate, and what its
# globals held (the shader compiler's tables) would then be reported as
# leaks whose allocating frames can no longer be named, so no suppression
# could match them; loaded, its globals keep them reachable and its frames
# match scripts/lsan-mesa.supp. Under ThreadSanitizer the unload itself is
# the fault: TSan exits with 66 when a library its called_from_lib
# suppressions matched goes away, so the driver stays loaded there too.
# With GCC the sanitizer runtime is a shared library that must be loaded
# first, so it is named before the libraries.
set(QV_DISPLAY_TEST_PRELOAD "")
if(QV_WITH_GL AND QV_SANITIZE MATCHES "address|thread")
  find_file(QV_DRI_DRIVER swrast_dri.so
    PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/dri /usr/lib/dri NO_DEFAULT_PATH)
  # Mesa's EGL vendor library keeps a record of every display it
  # initialised for the life of the process; a program that loads EGL by
  # name and closes it again (the runtime host's GL subsystem) unloads it
  # with them, so it stays loaded too.
  find_file(QV_EGL_MESA_LIBRARY libEGL_mesa.so.0
    PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE} /usr/lib NO_DEFAULT_PATH)
  if(QV_DRI_DRIVER)
    set(QV_DISPLAY_TEST_PRELOAD ${QV_DRI_DRIVER})
    if(QV_EGL_MESA_LIBRARY)
      list(APPEND QV_DISPLAY_TEST_PRELOAD ${QV_EGL_MESA_LIBRARY})
    endif()
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      if(QV_SANITIZE MATCHES "address")
        set(runtime_name libasan.so)
      else()
        set(runtime_name libtsan.so)
      endif()
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime_name}
                      OUTPUT_VARIABLE sanitizer_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
      get_filename_component(sanitizer_runtime ${sanitizer_runtime} REALPATH)
      list(PREPEND QV_DISPLAY_TEST_PRELOAD ${sanitizer_runtime})
    endif()
  endif()
  string(REPLACE ";" " " QV_DISPLAY_TEST_PRELOAD "${QV_DISPLAY_TEST_PRELOAD}")
endif()

function(qv_add_test name)
  # LOADS_GL: a test that is no display test but whose process (or a
  # program it starts) opens the GL libraries by name and closes them.
  cmake_parse_arguments(T "DISPLAY;LOADS_GL" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(T_DISPLAY AND NOT QV_WITH_GL)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} test_support GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  if(QV_QUICK_BUILD)
    target_compile_options(${name} PRIVATE -O1)
    # GoogleTest's header is most of a small test source: every test
    # program reads it from one header precompiled with the first.
    get_property(pch_owner GLOBAL PROPERTY QV_TEST_PCH_OWNER)
    if(pch_owner)
      target_precompile_headers(${name} REUSE_FROM ${pch_owner})
    else()
      target_precompile_headers(${name} PRIVATE <gtest/gtest.h>)
      set_property(GLOBAL PROPERTY QV_TEST_PCH_OWNER ${name})
    endif()
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set(labels ${T_LABELS})
  if(T_DISPLAY)
    list(APPEND labels display)
  endif()
  if(CMAKE_CROSSCOMPILING)
    list(APPEND labels arm)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    # Limits are set for native runs; under the emulator a test runs about
    # ten times slower, and the slowest (the archery menus, ~130 s alone)
    # passed the native limit when the machine was busy. A hang is still
    # caught, well inside a CI run's time.
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 3")
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT ${T_TIMEOUT})
  if(T_DISPLAY)
    # All display tests share one X server, and their windows sit at the
    # same place: screenshots of overlapping windows would read each
    # other's pixels, so they take turns.
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK x_server)
  endif()
  if((T_DISPLAY OR T_LOADS_GL) AND QV_DISPLAY_TEST_PRELOAD)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "LD_PRELOAD=${QV_DISPLAY_TEST_PRELOAD}")
  endif()
  if(T_DISPLAY)
    if(QV_WITH_GL AND QV_SANITIZE MATCHES "thread")
      # llvmpipe's JIT holds more than 64 locks at once while it links a
      # shader, past the fixed table of TSan's deadlock detector, which then
      # aborts the test. Lock order is still checked by every test that
      # does not draw.
      set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
        "TSAN_OPTIONS=detect_deadlocks=0 suppressions=${PROJECT_SOURCE_DIR}/scripts/tsan-mesa.supp")
    endif()
  endif()
endfunction()
