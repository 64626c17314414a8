// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a served path lies as a device is shown it: from the name of its
// shared folder down ("Pictures › Trip 2024"), never the computer's own
// folders above it; and the path, in the shared folder's written form, that
// the device passes back to /list, /download or /zip.

#include <optional>
#include <string>
#include <vector>

#include "server/access/SharedFolders.h"

struct TSharedPlace {
    // The shared folder as written.
    std::string Folder;
    // The shared folder's name, then each name below it.
    std::vector<std::string> Steps;

    // The shared folder as written, then each name below it.
    std::string Path() const;
    // The steps joined with " › " (UTF-8 from the system code page).
    std::string Shown() const;
    // The place of the first `steps` steps (1: the shared folder).
    TSharedPlace Upward(std::size_t steps) const;
};

// The place of `real` (a path TSharedFolders::ServedPath gave) in its
// innermost shared folder; nullopt when no shared folder holds it.
std::optional<TSharedPlace> PlaceOf(const TSharedFolders& shared, const std::string& real);
// The place of the entry `name` of `folder`.
TSharedPlace ChildPlace(const TSharedPlace& folder, const std::string& name);
// The name a shared folder is shown by: its last name, or the whole folder
// for a root ("/", "C:\").
std::string SharedFolderName(const std::string& folder);
