# Shared part of the mingw-w64 toolchain files. The including file sets
# VIREON_MINGW_TRIPLE before including this one.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 6.1)  # Windows 7 API level and later

# The posix thread model: std::thread, std::mutex and friends work as on Linux.
set(CMAKE_C_COMPILER ${VIREON_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VIREON_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VIREON_MINGW_TRIPLE}-windres)

# No runtime DLLs beside the programs: libgcc, libstdc++ and winpthread are
# linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Cross-built dependencies (GoogleTest, nlohmann-json's headers) live in a
# prefix of our own; scripts/windows-deps.sh fills it.
set(VIREON_WINDOWS_DEPS "" CACHE PATH "Prefix of the cross-built dependencies")
set(CMAKE_FIND_ROOT_PATH /usr/${VIREON_MINGW_TRIPLE} ${VIREON_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
