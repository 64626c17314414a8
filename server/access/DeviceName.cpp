/*
 * Turns a User-Agent into a short label by looking for known tokens in ordered tables.
 * Command-line programs are tried first and end the search; otherwise a browser and a system are
 * looked up separately and joined.
 */
#include "server/access/DeviceName.h"

namespace {

struct Mark {
    std::string_view Token, Name;
};

// First match wins, so the more specific tokens come first: Edge and Opera
// also send "Chrome", Chrome also sends "Safari", Android also sends "Linux".
constexpr Mark Browsers[] = {
    {"Edg/", "Edge"},          {"OPR/", "Opera"},     {"SamsungBrowser/", "Samsung Internet"},
    {"Firefox/", "Firefox"},   {"FxiOS/", "Firefox"}, {"CriOS/", "Chrome"},
    {"Chromium/", "Chromium"}, {"Chrome/", "Chrome"}, {"Safari/", "Safari"},
};
// An iPhone's text also says "like Mac OS X", so iPhone and iPad must stay ahead of that token.
constexpr Mark Systems[] = {
    {"Android", "Android"}, {"iPhone", "iPhone"}, {"iPad", "iPad"},   {"Windows", "Windows"},
    {"Mac OS X", "macOS"},  {"CrOS", "ChromeOS"}, {"Linux", "Linux"},
};
// Programs that name themselves first.
constexpr Mark Programs[] = {{"curl/", "curl"}, {"Wget/", "wget"}, {"python-requests/", "Python"}};

// The order of the table decides, not the position in the text: "Chrome/120 Safari/537" gives
// Chrome because its mark comes earlier.
std::string_view Find(std::string_view text, const Mark* begin, const Mark* end) {
    for (const Mark* mark = begin; mark != end; ++mark)
        if (text.find(mark->Token) != std::string_view::npos) return mark->Name;
    return {};
}

}  // namespace

std::string DeviceNameFromUserAgent(std::string_view userAgent) {
    for (const Mark& program : Programs)
        if (userAgent.starts_with(program.Token)) return std::string(program.Name);
    const std::string_view browser = Find(userAgent, std::begin(Browsers), std::end(Browsers));
    const std::string_view system = Find(userAgent, std::begin(Systems), std::end(Systems));
    if (browser.empty() && system.empty()) return userAgent.empty() ? "Unknown device" : "Other browser";
    if (system.empty()) return std::string(browser);
    // With only the system known, "Windows" gives "Browser on Windows".
    return std::string(browser.empty() ? "Browser" : browser) + " on " + std::string(system);
}
