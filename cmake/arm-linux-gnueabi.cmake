# Cross build for the TV's CPU: 32-bit ARMv7, soft-float calling convention
# with VFP instructions. Tests run under qemu-arm with the cross sysroot.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)
set(CMAKE_C_FLAGS_INIT "-march=armv7-a -mfloat-abi=softfp -mfpu=vfpv3-d16")
set(CMAKE_CXX_FLAGS_INIT "-march=armv7-a -mfloat-abi=softfp -mfpu=vfpv3-d16")
set(CMAKE_ASM_FLAGS_INIT "-march=armv7-a -mfloat-abi=softfp -mfpu=vfpv3-d16")
# scripts/build.sh unpacks zlib for armel into <build>/sysroot; its static
# libz is linked so the tests need no ARM libz at run time.
set(QV_ARM_SYSROOT "${CMAKE_BINARY_DIR}/sysroot" CACHE PATH "Unpacked armel packages (zlib)")
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabi ${QV_ARM_SYSROOT})
set(ZLIB_USE_STATIC_LIBS ON)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /usr/arm-linux-gnueabi)
set(QV_WITH_GL OFF CACHE BOOL "" FORCE)
set(QV_BUILD_BENCHMARKS OFF CACHE BOOL "" FORCE)
