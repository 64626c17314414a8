/*
 * Checks the short device name made from a browser's User-Agent text, one table row for each kind
 * of client.
 */
#include "server/access/DeviceName.h"

#include <gtest/gtest.h>

// The texts overlap, so the more specific word has to win: the Edge row also contains Chrome and
// Safari, and the Android row also contains Linux and Safari. An empty text and an unrecognised
// one get different names.
TEST(DeviceName, NamesBrowserAndSystem) {
    const struct {
        const char* UserAgent;
        const char* Name;
    } cases[] = {
        {"Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Mobile "
         "Safari/537.36",
         "Chrome on Android"},
        {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.1 "
         "Mobile/15E148 Safari/604.1",
         "Safari on iPhone"},
        {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36 "
         "Edg/120.0",
         "Edge on Windows"},
        {"Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0", "Firefox on Linux"},
        {"curl/7.88.1", "curl"},
        {"Wget/1.21.3", "wget"},
        {"", "Unknown device"},
        {"SomethingElse/1.0", "Other browser"},
    };
    for (const auto& c : cases) EXPECT_EQ(DeviceNameFromUserAgent(c.UserAgent), c.Name) << c.UserAgent;
}
