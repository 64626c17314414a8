#pragma once
// Dates as HTTP headers write them ("Tue, 31 Jan 2012 06:34:51 GMT"), and the
// older forms a client may still send.

#include <string>
#include <string_view>

#include "server/net/DateTime.h"

// Empty for values not above 1.0, else e.g. "Tue, 31 Jan 2012 06:34:51 GMT".
std::string FormatHttpDate(bool convertFromLocal, TDateTime value);
// The clock's UTC time as FormatHttpDate writes it; each thread formats it
// once per second of the clock.
const std::string& HttpDateNow();
bool ParseHttpDate(std::string_view text, TDateTime& result);
// 1..12 for "Jan".."Dec" (any case), else 0.
int MonthIndex(std::string_view text);
