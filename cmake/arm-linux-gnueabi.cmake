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
# The sysroot's shared libraries name others of the sysroot, in both of
# Debian's library folders (libz.so.1, which libpng.so needs, is in /lib).
set(QV_ARM_RPATH_LINK
    "-Wl,-rpath-link,${QV_ARM_SYSROOT}/usr/lib/arm-linux-gnueabi -Wl,-rpath-link,${QV_ARM_SYSROOT}/lib/arm-linux-gnueabi")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${QV_ARM_RPATH_LINK}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${QV_ARM_RPATH_LINK}")
set(ZLIB_USE_STATIC_LIBS ON)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The sysroot's shared libraries (X11 for the stand-in's window, Mesa for
# quendary's GL) are found through the emulator's library path; the C
# library stays the cross compiler's.
set(QV_ARM_LIBRARY_PATH "${QV_ARM_SYSROOT}/usr/lib/arm-linux-gnueabi:${QV_ARM_SYSROOT}/lib/arm-linux-gnueabi")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /usr/arm-linux-gnueabi -E LD_LIBRARY_PATH=${QV_ARM_LIBRARY_PATH})
# Mesa's driver folder and glvnd's vendor list in the sysroot: a program
# that should draw through Mesa under the emulator is given these (see
# tests/runtime/host and scripts/quendary_sample.sh).
set(QV_ARM_MESA_ENVIRONMENT
    "LIBGL_DRIVERS_PATH=${QV_ARM_SYSROOT}/usr/lib/arm-linux-gnueabi/dri"
    "__EGL_VENDOR_LIBRARY_DIRS=${QV_ARM_SYSROOT}/usr/share/glvnd/egl_vendor.d")
set(QV_WITH_GL OFF CACHE BOOL "" FORCE)
set(QV_BUILD_BENCHMARKS OFF CACHE BOOL "" FORCE)
