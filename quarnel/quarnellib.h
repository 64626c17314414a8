#pragma once
// quarnellib: Quarnel's companion library for programs that need Quarnel
// running (the tray controller), which link it when they load: a program
// without the library does not start at all.

#include <cstdint>

#include "common/QuarnelProtocol.h"

#if defined(_WIN32) && defined(QUARNELLIB_BUILD)
#define QUARNELLIB_API __declspec(dllexport)
#elif defined(_WIN32)
#define QUARNELLIB_API __declspec(dllimport)
#else
#define QUARNELLIB_API __attribute__((visibility("default")))
#endif

extern "C" {

// 0 when the quarnel program is installed (beside this library, or in the
// folder it recorded in the registry); QUARNEL_NOT_INSTALLED when it is not.
QUARNELLIB_API int CheckRequirement(void);

// 1 while quarnel's endpoint window exists, else 0. A Boolean of which
// only the low byte counts.
QUARNELLIB_API std::uint8_t IsQuarnelRunning(void);

// Starts quarnel in the background ("-tray") unless it is running already.
// Not waited for; failures are not reported.
QUARNELLIB_API void LaunchQuarnel(void);

}  // extern "C"
