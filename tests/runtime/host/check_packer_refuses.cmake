# Compiles a C source into an ARM ELF the way the kit does, but with the
# given extra compiler flags, packs it, and expects k7rpack to fail with a
# message naming the relocation it cannot express.
#   -DCC=... -DPACKER=... -DKIT=... -DSOURCE=... -DFLAGS=... -DEXPECT=... -DWORK=...
file(MAKE_DIRECTORY ${WORK})
separate_arguments(extra UNIX_COMMAND "${FLAGS}")
execute_process(
  COMMAND ${CC} -std=gnu11 -march=armv7-a -marm -mfloat-abi=softfp -ffreestanding -fno-builtin -fno-pic -O2
          ${extra} -nostdlib -static -no-pie -Wl,--emit-relocs -Wl,-T,${KIT}/k7r_game.ld
          -Wl,--unresolved-symbols=ignore-all -Wl,--no-warn-rwx-segments -Wl,--build-id=none
          -o ${WORK}/refused.elf ${SOURCE}
  RESULT_VARIABLE compiled)
if(NOT compiled EQUAL 0)
  message(FATAL_ERROR "compiling ${SOURCE} failed")
endif()
execute_process(COMMAND ${PACKER} ${WORK}/refused.elf ${WORK}/refused.k7r
  RESULT_VARIABLE packed ERROR_VARIABLE message)
if(packed EQUAL 0)
  message(FATAL_ERROR "k7rpack accepted an image it cannot express")
endif()
string(FIND "${message}" "${EXPECT}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "k7rpack failed without naming ${EXPECT}: ${message}")
endif()
message(STATUS "refused as expected: ${message}")
