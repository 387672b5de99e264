# A cross build for 64-bit ARM Linux (arm64: a Raspberry Pi 3, 4 or 5 under a 64-bit system,
# an ARM server) on a Debian host, with Debian's cross compiler and the arm64 libraries of
# Debian's multiarch:
#
#   bash scripts/install-build-deps.sh --arm64
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
#
# The libraries' arm64 files lie in /usr/lib/aarch64-linux-gnu beside the host's, their
# headers in /usr/include shared with the host; CMake finds them there by the library
# architecture, so no find root is set and the host's tools (bash, gzip) are found as usual.
# The tests run under qemu-user: CTest, and gtest_discover_tests when it lists a test binary's
# tests at build time, start each arm64 binary through the emulator below.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# cpack would name the host's architecture (dpkg --print-architecture) in the package.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)

# pkg-config (which FindOpenSSL asks first) would otherwise name the host's libraries.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)

# qemu-user runs the tests with the arm64 loader and libraries of Debian's multiarch
# (/lib/ld-linux-aarch64.so.1, /usr/lib/aarch64-linux-gnu), as a Debian system on arm64 would.
# Not with "-L /usr/aarch64-linux-gnu": the cross compiler's loader there would load the
# C library of multiarch, which may be of another release (2.36-8 against 2.36-9+deb12u15 on
# Debian 12 today), and a forked child then hangs. Without
# qemu-user a build without the tests (-DKESTRANE_TESTS=OFF) still works; one with them fails
# naming qemu-aarch64.
find_program(KESTRANE_QEMU_AARCH64 qemu-aarch64)
if(NOT KESTRANE_QEMU_AARCH64)
  set(KESTRANE_QEMU_AARCH64 qemu-aarch64)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${KESTRANE_QEMU_AARCH64})

# The tests that cannot run under qemu-user; ctest reads CTestCustom.cmake from the build
# folder and leaves them out. (The register's test of a file swapped while it is read skips
# itself: qemu-user has no fanotify.)
# - The errors of a child that cannot start (no file, no execute bit, no "#!" line): qemu-user
#   runs posix_spawn's vfork as a fork, so the C library cannot pass the child's failed exec
#   back, and posix_spawn reports a start and then exit code 127. On an arm64 machine the
#   error comes back as on any other.
# - The death test of the terminate handler: its threadsafe style runs the test binary anew,
#   an exec of an arm64 program, which an emulated process can do only through binfmt_misc.
# - The install tests: the prefix test runs the installed arm64 program from a shell, which
#   needs the host kernel's binfmt_misc to hand it to qemu; the package and lintian tests make
#   and check the host's package in a build folder of their own, as the host's build does.
set(KESTRANE_NOT_UNDER_QEMU
    HostChild.GivesTheDosCodeOfAChildThatCannotStart
    ExternalMoveSystem.LogsTheDosCodeOfAMoverThatCannotStart
    EndTerminateAsInternalError.EndsWithSeventyAndTheLineInsteadOfAnAbort
    install_into_prefix install_debian_package install_lintian)
get_property(kestrane_in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT kestrane_in_try_compile)
  list(JOIN KESTRANE_NOT_UNDER_QEMU " " kestrane_ignored)
  file(WRITE ${CMAKE_BINARY_DIR}/CTestCustom.cmake
       "set(CTEST_CUSTOM_TESTS_IGNORE ${kestrane_ignored})\n")
endif()
