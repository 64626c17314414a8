#include "platform/WorkerProcess.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {
namespace {

// From linux/ioprio.h, which not every C library's headers carry.
constexpr int IoprioWhoProcess = 1;
constexpr int IoprioClassIdle = 3;
constexpr int IoprioClassShift = 13;

}  // namespace

bool LowerOwnPriority() {
    const bool cpu = ::setpriority(PRIO_PROCESS, 0, 19) == 0;
    const bool io = ::syscall(SYS_ioprio_set, IoprioWhoProcess, 0, IoprioClassIdle << IoprioClassShift) == 0;
    return cpu && io;
}

bool LimitOwnMemory(std::size_t bytes) {
    if (!MemoryCapPossible) return false;
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0) return false;
    // Never above what the process may already not exceed.
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < bytes) bytes = limit.rlim_max;
    limit.rlim_cur = bytes;
    return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

void BinaryStandardStreams() {}

}  // namespace platform
