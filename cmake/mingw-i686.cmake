# 32-bit Windows with mingw-w64: the release build. These machines cannot run
# 32-bit Windows code, so it has no emulator and its tests are not run.
set(VIREON_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
