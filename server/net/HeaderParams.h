#pragma once
// Header lines and their parameters: tidying a raw line, walking and editing
// "name=value" lists, and the quoted strings their values may be written as.

#include <cstddef>
#include <string>
#include <string_view>

// Rewrites "Name :  value " as "Name: value"; lines without a usable colon are
// only trimmed.
void NormalizeHeaderLine(std::string& line);
// Cuts the next parameter (name=value, value plain or quoted) off `s`.
bool NextParam(std::string& s, std::string& name, std::string& value);
// The same as a cursor over `s`, starting at `pos`.
bool NextParamFrom(std::string_view s, std::size_t& pos, std::string& name, std::string& value);
std::string GetParam(std::string_view list, std::string_view name);
void SetParam(std::string& list, std::string_view name, std::string_view value);
std::string QuoteString(std::string_view text);
bool NeedsQuoting(std::string_view text);
