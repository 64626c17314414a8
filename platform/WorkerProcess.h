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
bool LimitOwnMemory(std::size_t bytes);

// Standard input and output in binary mode (Windows translates line ends
// otherwise; nothing to do on Linux).
void BinaryStandardStreams();

}  // namespace platform
