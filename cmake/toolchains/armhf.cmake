# Cross build for 32-bit ARM (arm-linux-gnueabihf: ARMv7-A, hard-float VFPv3 with NEON) with
# Debian's cross compiler and the target's libraries from multiarch (dpkg --add-architecture
# armhf); tests run under qemu-user. Debian's armhf baseline has no NEON (VFPv3-D16): the
# instrument's CPU has it, so the build asks for it.
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/armhf.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(RF_TARGET_TRIPLET arm-linux-gnueabihf)
set(RF_TARGET_QEMU qemu-arm)
# -Wno-psabi: GCC notes that GCC 7.1 changed how some arguments pass; everything here is built
# by one compiler.
set(CMAKE_C_FLAGS_INIT "-march=armv7-a -mfpu=neon -mfloat-abi=hard -Wno-psabi")
set(CMAKE_CXX_FLAGS_INIT "-march=armv7-a -mfpu=neon -mfloat-abi=hard -Wno-psabi")
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
