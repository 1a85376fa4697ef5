# Cross-compiling for Debian 12 on ARM with Debian's cross compilers
# (crossbuild-essential-arm64, crossbuild-essential-armhf), against a target
# tree unpacked from Debian's own packages for that architecture
# (tools/arm/build.sh makes it). Included by arm64.cmake and armhf.cmake,
# which set ARM_TRIPLET and CMAKE_SYSTEM_PROCESSOR:
#   cmake -DCMAKE_TOOLCHAIN_FILE=tools/arm/arm64.cmake -DARM_SYSROOT=...
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${ARM_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${ARM_TRIPLET}-g++)

# The target tree: where build.sh puts it unless the caller names another.
# CMake hands CMAKE_SYSROOT on to its own test builds.
if(NOT ARM_SYSROOT)
  get_filename_component(ARM_SYSROOT
    ${CMAKE_CURRENT_LIST_DIR}/../../build-arm/${ARM_DEB_ARCH}/sysroot ABSOLUTE)
endif()
set(CMAKE_SYSROOT ${ARM_SYSROOT})
# The block art and the icon are drawn at build time by the target's own
# programs, run by qemu-user with the target tree as their root for
# libraries.
set(CMAKE_CROSSCOMPILING_EMULATOR ${ARM_QEMU} -L ${ARM_SYSROOT})

# pkg-config (the library's allegro.pc) reads the target's files only, and
# gives their paths inside the target tree.
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${ARM_SYSROOT})
set(ENV{PKG_CONFIG_LIBDIR}
  ${ARM_SYSROOT}/usr/lib/${ARM_TRIPLET}/pkgconfig:${ARM_SYSROOT}/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Headers and libraries from the target's tree, programs (dat, gzip) from
# the build machine.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The Debian architecture the package is for.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${ARM_DEB_ARCH})
