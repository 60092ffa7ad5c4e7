# Shared part of the Debian cross toolchains (armhf.cmake, aarch64.cmake), which set
# RF_TARGET_TRIPLET and RF_TARGET_QEMU first. Compilers: g++-<triplet>; libraries and their
# CMake and pkg-config files: the multiarch folders /usr/lib/<triplet>; programs built for the
# target (tests, GoogleTest discovery) run under qemu-user with the cross C library.
set(CMAKE_C_COMPILER ${RF_TARGET_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${RF_TARGET_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${RF_TARGET_TRIPLET})
# The C library must be the cross one that matches the cross loader: multiarch also installs the
# target's libc6 in /lib/<triplet>, which the loader would pick first and whose internals differ
# (threads then hang or crash in pthread_create).
set(CMAKE_CROSSCOMPILING_EMULATOR ${RF_TARGET_QEMU} -L /usr/${RF_TARGET_TRIPLET}
    -E LD_LIBRARY_PATH=/usr/${RF_TARGET_TRIPLET}/lib)

# Host programs (pkg-config, nm, python) from the host; libraries and packages of the target
# only, never the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${RF_TARGET_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_IGNORE_PREFIX_PATH /usr/lib/x86_64-linux-gnu)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${RF_TARGET_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
