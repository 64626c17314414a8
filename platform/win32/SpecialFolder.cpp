#include "platform/SpecialFolder.h"

#include <windows.h>

#include <shlobj.h>

#include "platform/CodePage.h"

namespace platform {

std::string GetSpecialFolderPath(SpecialFolder folder, bool create) {
    const int id = folder == FolderAppData   ? CSIDL_APPDATA
                   : folder == FolderProfile ? CSIDL_PROFILE
                   : folder == FolderCache   ? CSIDL_LOCAL_APPDATA
                                             : -1;
    if (id < 0) return {};
    wchar_t path[MAX_PATH] = {};
    // When the folder cannot be created its path still comes back, so that
    // files below it are simply not found.
    if (!(create && SUCCEEDED(::SHGetFolderPathW(nullptr, id | CSIDL_FLAG_CREATE, nullptr, 0, path))) &&
        FAILED(::SHGetFolderPathW(nullptr, id, nullptr, 0, path)))
        return {};
    const std::u16string wide(reinterpret_cast<const char16_t*>(path));
    return Utf16ToAnsi(wide);
}

}  // namespace platform
