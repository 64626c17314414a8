#pragma once
// The tray controller's texts for the user, in each language it speaks
// (UTF-8). One table, free of any GUI library, so every shell of the
// controller shows the same words.

#include <array>

enum class TrayLanguage { Chinese, English };

struct TrayTexts {
    // Start-up messages.
    const char* NeedQuarnel;
    const char* AlreadyRunning;
    // Filled with the server executable's file name in place of "%s".
    const char* ServerMissingFmt;
    // Shown when a server ended by itself without a line of output to tell why.
    const char* ServerEnded;
    // The tray icon's tooltip.
    const char* TrayHint;
    // The popup menu's entries.
    const char* MenuStart;
    const char* MenuStop;
    const char* MenuOpen;
    const char* MenuCopyURL;
    const char* MenuConfigure;
    const char* MenuAutostart;
    const char* MenuExit;
};

// Chinese for Chinese, English for every other language.
const TrayTexts& TextsFor(TrayLanguage language);

// The popup menu's nine entries in order; "-" makes a separator.
std::array<const char*, 9> MenuItems(const TrayTexts& texts);
