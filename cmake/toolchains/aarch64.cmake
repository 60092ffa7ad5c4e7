# Cross build for 64-bit ARM (aarch64-linux-gnu, ASIMD) with Debian's cross compiler and the
# target's libraries from multiarch (dpkg --add-architecture arm64); tests run under qemu-user.
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(RF_TARGET_TRIPLET aarch64-linux-gnu)
set(RF_TARGET_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
