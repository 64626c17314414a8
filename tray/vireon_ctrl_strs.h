#pragma once
// The tray controller's fixed names (UTF-8).

// The texts the user reads are in tray/MenuTexts.h, by language.

// The mutex that keeps a second controller of the same user out.
inline constexpr char SMutexName[] = "VelorinWeb服务器_9E0C3FD3-3E0B-445B-AAB1-9E598FAB4D50";

// Start at logon: the entry's name, and the argument the entry passes (no
// program reads it).
inline constexpr char SAutostartName[] = "Vireon HTTP Server Tray";
inline constexpr char SAutostartArgument[] = "-autostart";
// The desktop entry's file name on hosts that use one.
inline constexpr char SAutostartId[] = "vireon_ctrl";

// The server program's name, without any file name extension.
inline constexpr char SServerProgram[] = "vireon";
