#pragma once
// The one access list of a file that its owner alone may use: protected
// (nothing inherited from the folder), granting full access to the user this
// process runs as and to the system, and to nobody else. New files get it as
// they are created; RestrictToOwner puts it on a file that exists.

#include <windows.h>

namespace platform {

class OwnerOnlySecurity {
public:
    OwnerOnlySecurity();
    ~OwnerOnlySecurity();
    OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
    OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;

    // For creating a file; null when the system could not build them.
    SECURITY_ATTRIBUTES* Attributes() { return descriptor_ ? &attributes_ : nullptr; }
    // For an existing file; null when the system could not build it.
    PACL AccessList() const;

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace platform
