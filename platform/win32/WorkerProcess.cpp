#include "platform/WorkerProcess.h"

#include <cstdio>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/win32/UniqueHandle.h"

namespace platform {

bool LowerOwnPriority() {
    // Background mode lowers the process's I/O and memory priority as well.
    const bool cpu = ::SetPriorityClass(::GetCurrentProcess(), IDLE_PRIORITY_CLASS) != 0;
    const bool io = ::SetPriorityClass(::GetCurrentProcess(), PROCESS_MODE_BACKGROUND_BEGIN) != 0;
    return cpu && io;
}

bool LimitOwnMemory(std::size_t bytes) {
    // The job lives on with the process in it once our handle is closed.
    UniqueHandle job(::CreateJobObjectW(nullptr, nullptr));
    if (!job) return false;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY;
    limits.ProcessMemoryLimit = bytes;
    if (!::SetInformationJobObject(job.Get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) return false;
    return ::AssignProcessToJobObject(job.Get(), ::GetCurrentProcess()) != 0;
}

void BinaryStandardStreams() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

}  // namespace platform
