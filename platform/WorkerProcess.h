#pragma once
// What a helper process does to itself so that its work never makes the
// computer slow and a runaway input cannot take all of its memory: the
// lowest CPU and I/O priority, a cap on its address space, and standard
// streams that carry bytes unchanged. Called once, early, on the main thread.

#include <cstddef>

namespace platform {

// Lowest CPU priority and idle I/O (Linux: nice 19 and the idle I/O class;
// Windows: the idle priority class and background mode). False when the
// system refused a part; what it allowed stays.
bool LowerOwnPriority();

// Caps the memory the process may take (Linux: its address space; Windows:
// the committed memory of a job of its own); allocations beyond it fail.
// False, and nothing capped, in a build with a sanitizer (MemoryCapPossible).
bool LimitOwnMemory(std::size_t bytes);

// A sanitizer reserves terabytes of address space for its shadow memory at
// start, so a build with one cannot cap the address space: every allocation
// would fail.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool MemoryCapPossible = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
inline constexpr bool MemoryCapPossible = false;
#else
inline constexpr bool MemoryCapPossible = true;
#endif
#else
inline constexpr bool MemoryCapPossible = true;
#endif

// Standard input and output in binary mode (Windows translates line ends
// otherwise; nothing to do on Linux).
void BinaryStandardStreams();

}  // namespace platform
