#pragma once
// Text put into HTML by the server's pages and fragments.

#include <string>
#include <string_view>

// Replaces the characters that HTML gives a meaning (& < > " ').
std::string HtmlEscape(std::string_view text);
