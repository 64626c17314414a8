#pragma once
// The engine's date-time value: building it from calendar fields and clocks,
// taking it apart, and moving it between local time and GMT.

#include <cstdint>
#include <string>

#include "platform/FileInfo.h"

// Days since 1899-12-30 00:00, the time of day as the fraction; 0 = no date.
using TDateTime = double;

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day);
// Builds a date-time; false when the date is not a real calendar date.
bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec, TDateTime& result);
// Splits a date-time into its calendar fields; `dayOfWeek` 0 = Sunday.
void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute, int& second, int& msec,
                    int& dayOfWeek);
// Milliseconds since 1970-01-01 00:00 as a date-time in the same zone.
TDateTime UnixMillisecondsToDateTime(std::int64_t ms);
// The current local time.
TDateTime Now();
// The current time in UTC, read straight from the clock (no zone look-up).
TDateTime NowGMT();

// Current zone bias in days (GMT = local + bias).
double ZoneBias();
TDateTime LocalToGMT(TDateTime value);
TDateTime GMTToLocal(TDateTime value);
TDateTime FileTimeToDateTime(const platform::FileTime& fileTime);
// Last-write time of a file or directory in GMT, 0 when nothing is found.
TDateTime FileDateGMT(const std::string& path);
