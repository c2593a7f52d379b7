# SPDX-License-Identifier: MIT
# The compilers the project builds with (CMakePresets.json and scripts/build.sh pass this file):
# Debian 12's GCC 12 destroys class-type temporaries of a co_await expression twice, which
# corrupts the heap in ordinary coroutine code; clang 16 compiles it correctly.
find_program(VELSA_CLANGXX clang++-16 REQUIRED)
find_program(VELSA_CLANG clang-16 REQUIRED)
set(CMAKE_CXX_COMPILER ${VELSA_CLANGXX})
set(CMAKE_C_COMPILER ${VELSA_CLANG})
