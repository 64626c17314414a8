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
    const char* MenuPairPhone;
    // The window of a phone's pairing code: its title and the line under the URL.
    const char* PairTitle;
    const char* PairNote;
    // Why no pairing code is shown.
    const char* PairNoNetwork;
    const char* PairNoKey;
};

// Chinese for Chinese, English for every other language.
const TrayTexts& TextsFor(TrayLanguage language);

// The popup menu's ten entries in order; "-" makes a separator.
std::array<const char*, 10> MenuItems(const TrayTexts& texts);
