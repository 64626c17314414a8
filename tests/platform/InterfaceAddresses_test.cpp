// The machine's IPv4 interface addresses.

#include "platform/InterfaceAddresses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>

namespace {

// Four decimal numbers of 0 to 255, without leading zeros.
bool IsIPv4Text(const std::string& text) {
    static const std::regex dotted(R"((0|[1-9]\d{0,2})\.(0|[1-9]\d{0,2})\.(0|[1-9]\d{0,2})\.(0|[1-9]\d{0,2}))");
    std::smatch parts;
    if (!std::regex_match(text, parts, dotted)) return false;
    // parts[0] is the whole match, so the four numbers start at 1. With three digits at most, stoi
    // can't overflow.
    for (std::size_t i = 1; i < parts.size(); ++i)
        if (std::stoi(parts[i].str()) > 255) return false;
    return true;
}

TEST(InterfaceAddresses, AreDottedIPv4TextsEachOnceWithLoopbackAmongThem) {
    std::vector<std::string> addresses;
    for (const auto& entry : platform::IPv4Interfaces()) {
        addresses.push_back(entry.Address);
        EXPECT_FALSE(entry.Name.empty()) << entry.Address;
        // rfind from position 0 matches at the start alone. The check goes one way: a 127 address
        // must be of the loopback kind, but a loopback entry with another address passes.
        if (entry.Address.rfind("127.", 0) == 0) {
            EXPECT_EQ(entry.Kind, platform::InterfaceKind::Loopback);
        }
    }
    for (const std::string& address : addresses) EXPECT_TRUE(IsIPv4Text(address)) << address;
    // The set drops repeats, so the sizes agree when no address came twice.
    EXPECT_EQ(std::set<std::string>(addresses.begin(), addresses.end()).size(), addresses.size());
    EXPECT_TRUE(
        std::any_of(addresses.begin(), addresses.end(), [](const std::string& a) { return a.rfind("127.", 0) == 0; }))
        << "no loopback address among " << ::testing::PrintToString(addresses);
}

}  // namespace
