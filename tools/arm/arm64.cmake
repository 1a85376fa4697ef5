# 64-bit ARM (Debian's arm64: Raspberry Pi 3 and newer with a 64-bit system).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(ARM_TRIPLET aarch64-linux-gnu)
set(ARM_DEB_ARCH arm64)
set(ARM_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
