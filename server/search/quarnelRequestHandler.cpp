#include "server/search/quarnelRequestHandler.h"

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string DecodeQueryValue(std::string_view value) {
    std::string result;
    result.reserve(value.size());
    const std::size_t n = value.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char c = value[i];
        if (c == '+') {
            result += ' ';
        } else if (c == '%') {
            // A "%" too near the end to carry two digits cuts the value off.
            if (i + 2 >= n) break;
            const int high = HexValue(value[i + 1]);
            const int low = HexValue(value[i + 2]);
            if (high >= 0 && low >= 0) {
                result += static_cast<char>(high * 16 + low);
                i += 2;
            } else {
                result += '%';
            }
        } else {
            result += c;
        }
    }
    return result;
}
