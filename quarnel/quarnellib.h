#pragma once
// quarnellib: Quarnel's companion library for programs that need Quarnel
// running (the tray controller).

#include <cstdint>

#if defined(_WIN32)
#define QUARNELLIB_API __declspec(dllexport)
#else
#define QUARNELLIB_API __attribute__((visibility("default")))
#endif

extern "C" {

// 0 when the quarnel program is installed (beside this library, or in the
// folder it recorded in the registry); 9 when it is not.
QUARNELLIB_API int CheckRequirement(void);

// 1 while quarnel's endpoint window exists, else 0.
QUARNELLIB_API std::uint8_t IsQuarnelRunning(void);

// Starts quarnel in the background ("-tray") unless it is running already.
// Not waited for; failures are not reported.
QUARNELLIB_API void LaunchQuarnel(void);

}  // extern "C"
