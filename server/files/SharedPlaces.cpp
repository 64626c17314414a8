// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/files/SharedPlaces.h"

#include <algorithm>
#include <string_view>

#include "platform/CodePage.h"
#include "platform/PathRules.h"
#include "platform/Process.h"

namespace {

// U+203A between the steps: a character no host puts in a path.
constexpr std::string_view StepSeparator = " \xE2\x80\xBA ";

bool IsSeparator(char c) {
    return platform::PathSeparators.find(c) != std::string_view::npos;
}

}  // namespace

std::string TSharedPlace::Path() const {
    std::string path = Folder;
    // Starts at 1 because the first step is only the shared folder's name, which Folder already
    // ends in: Folder "/srv/Pictures" with steps "Pictures", "Trip" must not name "Pictures"
    // twice.
    for (std::size_t i = 1; i < Steps.size(); ++i) path = ChildPath(path, Steps[i]);
    return path;
}

TSharedPlace TSharedPlace::Upward(std::size_t steps) const {
    TSharedPlace up{Folder, Steps};
    // Clamped to between 1 and the steps there are: 0 gives the shared folder itself, and too
    // large a count gives the whole place instead of growing it with empty names.
    up.Steps.resize(std::min(std::max<std::size_t>(steps, 1), Steps.size()));
    return up;
}

std::string TSharedPlace::Shown() const {
    std::string shown;
    for (const std::string& step : Steps) {
        if (!shown.empty()) shown += StepSeparator;
        shown += platform::AnsiToUtf8(step);
    }
    return shown;
}

std::optional<TSharedPlace> PlaceOf(const TSharedFolders& shared, const std::string& real) {
    const std::optional<TSharedFolders::Root> root = shared.RootOf(real);
    if (!root) return std::nullopt;
    TSharedPlace place{root->Folder, {SharedFolderName(root->Folder)}};
    // What lies below the shared folder's real location, name by name.
    std::size_t start = root->Real.size();
    // With the root's real location "/srv/a", "/srv/a/b//c/" gives the steps "b" and "c": doubled
    // and trailing separators add no empty step, and the root itself skips the loop.
    while (start < real.size()) {
        while (start < real.size() && IsSeparator(real[start])) ++start;
        std::size_t end = start;
        while (end < real.size() && !IsSeparator(real[end])) ++end;
        if (end > start) place = ChildPlace(place, real.substr(start, end - start));
        start = end;
    }
    return place;
}

TSharedPlace ChildPlace(const TSharedPlace& folder, const std::string& name) {
    TSharedPlace child = folder;
    child.Steps.push_back(name);
    return child;
}

std::string SharedFolderName(const std::string& folder) {
    // The last character stays even if it is a separator, so "/" does not shrink to nothing, while
    // "/srv/Pictures/" still gives "Pictures".
    std::string_view trimmed = folder;
    while (trimmed.size() > 1 && IsSeparator(trimmed.back())) trimmed.remove_suffix(1);
    const std::string_view name = platform::PathFileName(trimmed);
    return std::string(name.empty() ? trimmed : name);
}
