set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_C_STANDARD 11)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

# QV_QUICK_BUILD is the build CI makes: every source compiled once from an
# empty cache, run, and thrown away. It keeps what the tests check and drops
# what only a developer at a debugger needs: no debug information (GCC
# generates the same code with or without it), the test programs' own
# sources at -O1 with GoogleTest's header precompiled once (the code under
# test keeps the build type's optimisation), and sources of a target
# compiled in unity batches, so shared headers are parsed once per batch
# instead of once per source.
option(QV_QUICK_BUILD "Build for one test run: no debug information, tests at -O1, unity batches" OFF)
if(QV_QUICK_BUILD)
  add_compile_options(-g0)
  set(CMAKE_UNITY_BUILD ON)
endif()

find_program(QV_CCACHE ccache)
if(QV_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${QV_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${QV_CCACHE})
endif()

# Float results must not depend on whether the compiler fuses multiply-adds:
# tests compare exact values across x86-64 and ARM.
add_compile_options(-Wall -Wextra -ffp-contract=off)

# QV_SANITIZE=address|undefined|thread (or a comma list) for sanitizer runs.
set(QV_SANITIZE "" CACHE STRING "Sanitizers to build with, e.g. address,undefined or thread")
if(QV_SANITIZE)
  add_compile_options(-fsanitize=${QV_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${QV_SANITIZE})
  # Undefined behaviour ends the program at its first report, so a test
  # that meets it fails instead of printing and passing.
  if(QV_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()

# The engine heap takes each block from malloc instead of carving blocks
# from one mspace, so that AddressSanitizer sees every block's bounds (the
# address-sanitizer and fuzz builds; ozm/ozm_Memory.cpp).
if(QV_SANITIZE MATCHES "address" OR QV_BUILD_FUZZ)
  set(qv_heap_from_malloc_default ON)
else()
  set(qv_heap_from_malloc_default OFF)
endif()
option(QV_HEAP_FROM_MALLOC "Take every engine heap block from malloc" ${qv_heap_from_malloc_default})

find_package(Threads REQUIRED)
