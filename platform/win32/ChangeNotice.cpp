// Windows tells folder changes through handles WSAPoll cannot wait on, so
// here nothing is told and every fact is looked at again as before.

#include "platform/ChangeNotice.h"

namespace platform {

ChangeNotice::ChangeNotice() = default;
ChangeNotice::~ChangeNotice() = default;

SocketHandle ChangeNotice::Handle() const {
    return handle_;
}

bool ChangeNotice::Watch(const std::string& /*folder*/) {
    return false;
}

bool ChangeNotice::Drain() {
    return false;
}

}  // namespace platform
