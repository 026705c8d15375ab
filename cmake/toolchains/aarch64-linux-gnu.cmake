# Building for 64-bit Arm Linux on another Debian machine, with Debian's
# cross compiler (g++-aarch64-linux-gnu) and the arm64 libraries installed
# through multiarch (libicu-dev:arm64, libgtest-dev:arm64), which live in
# /usr/lib/aarch64-linux-gnu; scripts/install-deps.sh --arch arm64 installs
# them all.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(tw_triplet aarch64-linux-gnu)

set(CMAKE_C_COMPILER ${tw_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${tw_triplet}-g++)
# Multiarch: find_library and find_package look in lib/aarch64-linux-gnu
# below each prefix, and only there for libraries and packages, never in
# the machine's own lib/x86_64-linux-gnu.
set(CMAKE_LIBRARY_ARCHITECTURE ${tw_triplet})
set(CMAKE_FIND_ROOT_PATH /usr/${tw_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# The build tools of the target: strip and objcopy give the release its
# stripped programs and debug files, nm and readelf check each link.
foreach(tool IN ITEMS AR RANLIB STRIP OBJCOPY NM READELF)
  string(TOLOWER ${tool} name)
  find_program(CMAKE_${tool} ${tw_triplet}-${name} REQUIRED)
endforeach()

# Test programs run here through qemu's user-mode emulator
# (qemu-user-static) when ctest runs them, whether or not the kernel knows
# it through binfmt_misc.
find_program(TW_QEMU_AARCH64 qemu-aarch64-static)
if(TW_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TW_QEMU_AARCH64})
endif()
