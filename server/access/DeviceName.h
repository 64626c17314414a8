#pragma once
// A name for a device the owner can recognise in the list of devices let in,
// made from its User-Agent: "Chrome on Android", "Safari on iPhone", "curl".

#include <string>
#include <string_view>

std::string DeviceNameFromUserAgent(std::string_view userAgent);
