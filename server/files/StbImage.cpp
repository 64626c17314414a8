// SPDX-License-Identifier: GPL-3.0-or-later
// The one place the stb libraries' code is compiled. Its own warnings are the
// library's, not ours: the folder's CMake file builds this file without them.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "server/files/StbImage.h"
