# qv_add_fuzz(<name> SOURCES ... [LIBS ...] [CORPUS <dir>])
#
# A fuzz target is one source defining LLVMFuzzerTestOneInput. With
# QV_BUILD_FUZZ (clang only) it links libFuzzer and the whole build is
# instrumented for coverage under address and undefined sanitizers; run one
# with scripts/fuzz.sh. In every other native build it links a small driver
# that replays each file of its seed corpus, and the replay is a test, so a
# target never stops compiling and its seeds never start crashing unseen.
option(QV_BUILD_FUZZ "Build the libFuzzer targets (needs clang)" OFF)

if(QV_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QV_BUILD_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

function(qv_add_fuzz name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(CMAKE_CROSSCOMPILING)
    return()
  endif()
  # scripts/fuzz.sh reads the target's seed folder here: a target's name
  # does not always say where its seeds are.
  if(F_CORPUS)
    file(WRITE ${CMAKE_BINARY_DIR}/fuzz-corpus/${name} "${F_CORPUS}\n")
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  if(QV_BUILD_FUZZ)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    if(F_CORPUS AND QV_BUILD_TESTS)
      add_test(NAME ${name}_replay COMMAND ${name} ${F_CORPUS})
      set_tests_properties(${name}_replay PROPERTIES LABELS "fuzz" TIMEOUT 120)
    endif()
  endif()
endfunction()
