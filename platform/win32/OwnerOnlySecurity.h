#pragma once
// The security attributes of a file that its owner alone may open: a
// protected access list (nothing inherited from the folder) that grants full
// access to the file's owner and to the system, and to nobody else.

#include <windows.h>
#include <sddl.h>

namespace platform {

class OwnerOnlySecurity {
public:
    OwnerOnlySecurity() {
        // OW: the owner rights of the object, so the creator keeps full access.
        if (::ConvertStringSecurityDescriptorA("D:P(A;;FA;;;OW)(A;;FA;;;SY)", SDDL_REVISION_1, &descriptor_,
                                               nullptr)) {
            attributes_.nLength = sizeof(attributes_);
            attributes_.lpSecurityDescriptor = descriptor_;
            attributes_.bInheritHandle = FALSE;
        }
    }
    ~OwnerOnlySecurity() {
        if (descriptor_) ::LocalFree(descriptor_);
    }
    OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
    OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;

    // Null when the system could not build them.
    SECURITY_ATTRIBUTES* Attributes() { return descriptor_ ? &attributes_ : nullptr; }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace platform
