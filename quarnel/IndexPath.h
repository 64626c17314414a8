#pragma once
// Paths in the index separate folders with "/" on every host. On a host that
// also separates with "\" and has drive letters (Windows), paths are turned
// into index paths where they come in (roots, query folders, search words)
// and back into the host's own form in answers.

#include <cstddef>
#include <string>
#include <string_view>

namespace quarnel {

// Every separator of the host becomes "/".
std::string ToIndexPath(std::string_view hostPath);
// Every "/" becomes the host's preferred separator.
std::string ToHostPath(std::string_view indexPath);
// The length of the root of an absolute index path ("/" on Linux, "C:/" on
// Windows); 0 for a relative one.
std::size_t RootLength(std::string_view indexPath);

}  // namespace quarnel
