#pragma once
// The configuration file the tray controller writes when the user asks to
// configure and there is none yet.

#include <string>

// Section headers and comments only: every key is named with its default but
// commented out, so the defaults stay those of the programs.
std::string ConfigTemplate();
