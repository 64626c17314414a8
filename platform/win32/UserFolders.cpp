/*
 * Lists the user's standard folders that exist and that file calls in the system code page can
 * reach. Each known folder is looked up, resolved to its real path, and left out if it is the
 * profile itself or repeats an earlier one.
 */
#include "platform/UserFolders.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <memory>

#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "platform/SpecialFolder.h"

namespace platform {
namespace {

struct TaskMemFree {
    void operator()(wchar_t* text) const { ::CoTaskMemFree(text); }
};

// The Known Folder's path in the system code page; empty when the system
// cannot name it or the code page cannot hold its name (no file call could
// reach it then).
std::string KnownFolderPath(REFKNOWNFOLDERID id) {
    wchar_t* raw = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw);
    // Takes the buffer before the result is checked, because it has to be freed after a failure
    // too.
    std::unique_ptr<wchar_t, TaskMemFree> path(raw);
    if (FAILED(result) || !path) return {};
    const std::u16string wide(reinterpret_cast<const char16_t*>(path.get()));
    std::string ansi = Utf16ToAnsi(wide);
    // A character the code page cannot hold comes back different, and the path is given up.
    return AnsiToUtf16(ansi) == wide ? ansi : std::string();
}

bool IsFolder(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

std::vector<std::string> UserStandardFolders() {
    const KNOWNFOLDERID* const ids[] = {&FOLDERID_Desktop, &FOLDERID_Documents, &FOLDERID_Downloads,
                                        &FOLDERID_Music,   &FOLDERID_Pictures,  &FOLDERID_Videos};
    const std::string profile = RealPath(GetSpecialFolderPath(FolderProfile, false));
    std::vector<std::string> found, reals;
    for (const KNOWNFOLDERID* id : ids) {
        const std::string folder = KnownFolderPath(*id);
        const std::string real = folder.empty() ? std::string() : RealPath(folder);
        if (real.empty() || !IsFolder(folder) || SameFileName(real, profile)) continue;
        bool seen = false;
        for (const std::string& other : reals) seen = seen || SameFileName(other, real);
        if (seen) continue;
        // Real paths serve the comparison, while the caller gets the path as the system names it.
        // If Documents and Downloads lead to one folder, only Documents, the earlier in `ids`, is
        // kept.
        reals.push_back(real);
        found.push_back(folder);
    }
    return found;
}

}  // namespace platform
