#pragma once
// Test support of the tray controller: a shell that records what the
// controller asks of the GUI, and a Quarnel library that answers as told.

#include <string>
#include <vector>

#include "tray/TrayController.h"

namespace traytest {

class RecordingShell : public TrayShell {
public:
    void ShowIcon(bool running, const std::string& tooltip) override {
        Icons.push_back(running ? "start" : "stop");
        Tooltip = tooltip;
    }
    void ShowNotice(const std::string& text) override { Notices.push_back(text); }
    void ShowMessage(const std::string& text) override { Messages.push_back(text); }
    void OpenURL(const std::string& url) override { Opened.push_back(url); }
    void OpenFile(const std::string& path) override { Opened.push_back("file:" + path); }
    void CopyText(const std::string& text) override { Copied.push_back(text); }
    void ShowQrCode(const TQrCode& code, const std::string& url, const std::string& title,
                    const std::string& note) override {
        QrCodes.push_back(code);
        QrTexts.push_back({url, title, note});
    }
    void Quit() override { ++Quits; }

    std::vector<std::string> Icons, Notices, Messages, Opened, Copied;
    std::string Tooltip;
    int Quits = 0;
    std::vector<TQrCode> QrCodes;
    std::vector<std::vector<std::string>> QrTexts;  // url, title, note of each
};

// Quarnel as the test sets it; counts the launches.
struct FakeQuarnel {
    int Requirement = 0;
    bool Running = true;
    int Launches = 0;

    QuarnelLibrary Library() {
        return {[this] { return Requirement; }, [this] { return static_cast<std::uint8_t>(Running ? 1 : 0); },
                [this] { ++Launches; }};
    }
};

}  // namespace traytest
