# 32-bit ARM with hardware floating point (Debian's armhf: ARMv7 and newer,
# Raspberry Pi 2 and newer with a 32-bit system).
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(ARM_TRIPLET arm-linux-gnueabihf)
set(ARM_DEB_ARCH armhf)
set(ARM_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
