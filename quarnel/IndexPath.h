#pragma once
// Paths in the index separate folders with "/" on every host. On a host that
// also separates with "\" and has drive letters (Windows), paths are turned
// into index paths where they come in (roots, query folders, search words)
// and back into the host's own form in answers.
//
// Names and paths in the index are UTF-8, as queries and answers are, while
// the host's file calls speak its ANSI code page. Text changes encoding where
// it passes those calls: names listed or watched and the folders given on the
// command line or in the settings come in with ToIndexText, paths go out
// with ToHostText.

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

// Text of the host's code page in UTF-8. On a UTF-8 code page it stays as it
// is, bytes that are no UTF-8 too (a Linux name may hold any), so that every
// listed name leads back to its file.
std::string ToIndexText(std::string hostText);
// UTF-8 in the host's code page (as it is on a UTF-8 code page); a character
// the code page lacks becomes its default character.
std::string ToHostText(std::string indexText);

}  // namespace quarnel
