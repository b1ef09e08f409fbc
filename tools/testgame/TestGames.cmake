# Test games: C sources compiled as ARM or Thumb code for the TV's
# processor, linked at a fixed base with --emit-relocs and packed into game
# images by k7rpack (tools/k7rpack).
#
#   qv_add_test_game(<target> SOURCE <file.c> MODE arm|thumb OUTPUT <file.k7r>
#                    [DEFINES <NAME=VALUE> ...] [PACK <k7rpack options> ...] [LINK_BASE <address>]
#                    [OPTIONS <compiler options> ...] [DEPENDS <header> ...])
#
# In the native build the packer is the k7rpack target; in the ARM build it
# is built for the build machine as a project of its own.
set(QV_TEST_GAME_DIR ${CMAKE_CURRENT_LIST_DIR})

if(CMAKE_CROSSCOMPILING)
  set(QV_GAME_CC ${CMAKE_C_COMPILER})
  if(NOT TARGET k7rpack_host)
    include(ExternalProject)
    ExternalProject_Add(k7rpack_host
      SOURCE_DIR ${PROJECT_SOURCE_DIR}/tools/k7rpack
      BINARY_DIR ${CMAKE_BINARY_DIR}/k7rpack-host
      CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=c++
      INSTALL_COMMAND ""
      BUILD_ALWAYS ON
      BUILD_BYPRODUCTS ${CMAKE_BINARY_DIR}/k7rpack-host/k7rpack)
  endif()
  set(QV_K7RPACK ${CMAKE_BINARY_DIR}/k7rpack-host/k7rpack)
  set(QV_K7RPACK_DEPENDS k7rpack_host)
else()
  find_program(QV_GAME_CC arm-linux-gnueabi-gcc)
  set(QV_K7RPACK $<TARGET_FILE:k7rpack>)
  set(QV_K7RPACK_DEPENDS k7rpack)
endif()

function(qv_add_test_game target)
  cmake_parse_arguments(G "" "SOURCE;MODE;OUTPUT;LINK_BASE" "DEFINES;PACK;OPTIONS;DEPENDS" ${ARGN})
  if(NOT QV_GAME_CC)
    message(FATAL_ERROR "qv_add_test_game: arm-linux-gnueabi-gcc not found")
  endif()
  set(elf ${G_OUTPUT}.elf)
  set(defines)
  foreach(define IN LISTS G_DEFINES)
    list(APPEND defines "-D${define}")
  endforeach()
  # Thumb calls must stay BL (a sibling call would be a B.W, which the
  # format cannot import); word relocations keep addresses in literal words.
  # Before the script, so that the script sees the symbol defined.
  set(base)
  if(G_LINK_BASE)
    set(base -Wl,--defsym=k7rLinkBase=${G_LINK_BASE})
  endif()
  add_custom_command(OUTPUT ${elf}
    COMMAND ${QV_GAME_CC} -std=gnu11 -march=armv7-a -m${G_MODE} -mfloat-abi=softfp -mfpu=vfpv3-d16
            -ffreestanding -fno-builtin -fno-pic -mword-relocations -fno-optimize-sibling-calls -O2 -Wall
            ${G_OPTIONS} -I${QV_TEST_GAME_DIR} ${defines} -nostdlib -static -no-pie
            -Wl,--emit-relocs ${base} -Wl,-T,${QV_TEST_GAME_DIR}/k7r_game.ld -Wl,--unresolved-symbols=ignore-all
            -Wl,--no-warn-rwx-segments -Wl,--build-id=none
            -o ${elf} ${G_SOURCE} ${QV_TEST_GAME_DIR}/k7r_start.c
    DEPENDS ${G_SOURCE} ${QV_TEST_GAME_DIR}/k7r_start.c ${QV_TEST_GAME_DIR}/k7r_game.h
            ${QV_TEST_GAME_DIR}/k7r_names.h ${QV_TEST_GAME_DIR}/k7r_game.ld ${G_DEPENDS}
    VERBATIM)
  add_custom_command(OUTPUT ${G_OUTPUT}
    COMMAND ${QV_K7RPACK} ${G_PACK} ${elf} ${G_OUTPUT}
    DEPENDS ${elf} ${QV_K7RPACK_DEPENDS}
    VERBATIM)
  add_custom_target(${target} DEPENDS ${G_OUTPUT})
endfunction()
