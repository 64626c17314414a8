/*
 * Builds, applies and checks access lists that keep a file to the current user and the system.
 * OwnerOnlySecurity makes a descriptor from the user's identifier: its attributes serve files
 * being created, and its AccessList serves RestrictToOwner for files that exist. OthersMayUseFile
 * works the other way, reading a file's list for an entry that lets someone else in. Both sides
 * take the user from the process token.
 */
#include "platform/OwnerOnly.h"

#include <memory>
#include <vector>

#include <windows.h>
// After windows.h, whose types they use.
#include <aclapi.h>
#include <sddl.h>

#include "platform/win32/OwnerOnlySecurity.h"
#include "platform/win32/UniqueHandle.h"

namespace platform {
namespace {

struct LocalFreer {
    void operator()(void* memory) const { ::LocalFree(memory); }
};

// The security identifier of the user this process runs as; empty when the
// system does not give it.
std::vector<unsigned char> CurrentUserSid() {
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
    const UniqueHandle token(raw);
    // The first call is expected to fail: without a buffer it just reports the size needed.
    DWORD size = 0;
    ::GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
    if (size == 0) return {};
    std::vector<unsigned char> buffer(size);
    if (!::GetTokenInformation(token.Get(), TokenUser, buffer.data(), size, &size)) return {};
    // The identifier lies inside `buffer`, which ends with this function, so it is copied out.
    const PSID sid = reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid;
    std::vector<unsigned char> copy(::GetLengthSid(sid));
    if (!::CopySid(static_cast<DWORD>(copy.size()), copy.data(), sid)) return {};
    return copy;
}

// The user, the system and the administrators: those who may use the file anyway.
bool IsTrusted(PSID sid, PSID user) {
    return ::EqualSid(sid, user) || ::IsWellKnownSid(sid, WinLocalSystemSid) ||
           ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || ::IsWellKnownSid(sid, WinCreatorOwnerSid);
}

// The user's security identifier as text ("S-1-5-21-..."); empty when the
// system does not give it.
std::string CurrentUserSidText() {
    std::vector<unsigned char> user = CurrentUserSid();
    char* text = nullptr;
    if (user.empty() || !::ConvertSidToStringSidA(user.data(), &text)) return {};
    const std::unique_ptr<void, LocalFreer> owned(text);
    return text;
}

}  // namespace

OwnerOnlySecurity::OwnerOnlySecurity() {
    const std::string user = CurrentUserSidText();
    if (user.empty()) return;
    // D:P starts a protected list, which inherits nothing. Each A entry allows full file access
    // (FA), first to the user, then to the local system (SY).
    const std::string sddl = "D:P(A;;FA;;;" + user + ")(A;;FA;;;SY)";
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &descriptor_, nullptr))
        return;
    attributes_.nLength = sizeof(attributes_);
    attributes_.lpSecurityDescriptor = descriptor_;
    attributes_.bInheritHandle = FALSE;
}

OwnerOnlySecurity::~OwnerOnlySecurity() {
    if (descriptor_) ::LocalFree(descriptor_);
}

// The list points into the descriptor, so it must not be used after this object is gone.
PACL OwnerOnlySecurity::AccessList() const {
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL list = nullptr;
    if (!descriptor_ || !::GetSecurityDescriptorDacl(descriptor_, &present, &list, &defaulted) || !present)
        return nullptr;
    return list;
}

bool OthersMayUseFile(const std::string& path) {
    if (::GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR raw = nullptr;
    if (::GetNamedSecurityInfoA(const_cast<char*>(path.c_str()), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, &list, nullptr, &raw) != ERROR_SUCCESS)
        return false;
    // `list` points into this block, which therefore has to live until the loop is done.
    const std::unique_ptr<void, LocalFreer> descriptor(raw);
    if (list == nullptr) return true;  // no list at all: everyone may
    std::vector<unsigned char> user = CurrentUserSid();
    if (user.empty()) return false;
    // An empty list, unlike a missing one, grants nothing: the loop finds no entry and the answer
    // is false. Deny entries are passed over, as they let nobody in.
    for (DWORD i = 0; i < list->AceCount; ++i) {
        void* entry = nullptr;
        if (!::GetAce(list, i, &entry)) continue;
        if (static_cast<const ACE_HEADER*>(entry)->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        // The identifier is stored in the entry itself, from SidStart on.
        if (!IsTrusted(reinterpret_cast<PSID>(&allowed->SidStart), user.data())) return true;
    }
    return false;
}

bool RestrictToOwner(const std::string& path) {
    if (::GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
    const OwnerOnlySecurity ownerOnly;
    const PACL list = ownerOnly.AccessList();
    // Without a list to set, the file keeps the access it has.
    if (!list) return false;
    // A protected list takes nothing from the folder above.
    return ::SetNamedSecurityInfoA(const_cast<char*>(path.c_str()), SE_FILE_OBJECT,
                                   DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                   list, nullptr) == ERROR_SUCCESS;
}

}  // namespace platform
