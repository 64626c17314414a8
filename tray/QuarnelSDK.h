#pragma once
// The operations of quarnellib, the Quarnel application's companion library,
// that the controller calls. They are linked when the program loads, so a
// controller without the library does not start at all.

#include <cstdint>

extern "C" {

// 9 means the Quarnel application is not installed; any other value means it
// can be used.
int CheckRequirement(void);

// Whether the Quarnel application is running. A Boolean of which only the low
// byte counts.
std::uint8_t IsQuarnelRunning(void);

// Starts the Quarnel application. Its result, if any, is not looked at.
void LaunchQuarnel(void);

}  // extern "C"
