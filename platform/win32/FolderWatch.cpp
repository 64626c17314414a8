// A change notification per watched tree (FindFirstChangeNotificationW with
// its subtree): a burst of changes sets it once, and the caller lists the
// tree again. Folders inside a watched tree share its notification.

#include "platform/FolderWatch.h"

#include <windows.h>

#include <utility>

#include "platform/AsciiText.h"
#include "platform/CodePage.h"
#include "platform/win32/UniqueHandle.h"

namespace platform {
namespace {

// A wait takes at most 64 handles, one of which is the wake event.
constexpr std::size_t MaxTrees = MAXIMUM_WAIT_OBJECTS - 1;

struct ChangeCloser {
    void operator()(HANDLE change) const { ::FindCloseChangeNotification(change); }
};
using ChangeHandle = std::unique_ptr<void, ChangeCloser>;

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// `path` is `tree` or lies below it; letter case does not count.
bool IsInside(const std::string& path, const std::string& tree) {
    if (path.size() < tree.size() || !SameAsciiText(std::string_view(path).substr(0, tree.size()), tree)) return false;
    return path.size() == tree.size() || IsSeparator(tree.back()) || IsSeparator(path[tree.size()]);
}

std::string WithoutTrailingSeparators(std::string path) {
    while (path.size() > 3 && IsSeparator(path.back())) path.pop_back();
    return path;
}

}  // namespace

struct FolderWatch::State {
    struct Tree {
        std::string path;
        ChangeHandle change;
    };
    std::vector<Tree> trees;
    int nextWatch = 1;
    UniqueHandle wake{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

FolderWatch::FolderWatch() : state_(std::make_unique<State>()) {
    if (!state_->wake) error_ = "no event for the watch's wake-up";
}

FolderWatch::~FolderWatch() = default;

int FolderWatch::Add(const std::string& folder) {
    const std::string path = WithoutTrailingSeparators(folder);
    bool inTree = false;
    for (const State::Tree& tree : state_->trees) inTree = inTree || IsInside(path, tree.path);
    if (!inTree) {
        if (state_->trees.size() >= MaxTrees) {
            atLimit_ = true;
            return -1;
        }
        const std::u16string wide = AnsiToUtf16(path);
        HANDLE change = ::FindFirstChangeNotificationW(reinterpret_cast<const wchar_t*>(wide.c_str()), TRUE,
                                                       FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                                           FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE);
        if (change == INVALID_HANDLE_VALUE) {
            atLimit_ = false;
            return -1;
        }
        state_->trees.push_back(State::Tree{path, ChangeHandle(change)});
    }
    return state_->nextWatch++;
}

void FolderWatch::Remove(int) {
    // A folder has no handle of its own; its tree's stays until the end.
}

bool FolderWatch::Wait(std::vector<FolderChange>& changes) {
    if (!state_->wake) return false;
    std::vector<HANDLE> handles{state_->wake.Get()};
    for (const State::Tree& tree : state_->trees) handles.push_back(tree.change.get());
    const DWORD rc = ::WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, INFINITE);
    if (rc <= WAIT_OBJECT_0 || rc >= WAIT_OBJECT_0 + handles.size()) return false;
    // Armed again before the caller looks, so that nothing after this point
    // goes unreported.
    ::FindNextChangeNotification(handles[rc - WAIT_OBJECT_0]);
    changes.push_back(FolderChange{FolderChange::Kind::Changed, -1, {}, true, 0});
    return true;
}

void FolderWatch::Wake() {
    ::SetEvent(state_->wake.Get());
}

void FolderWatch::TakeWatchesOf(FolderWatch& fresh) {
    state_->trees = std::move(fresh.state_->trees);
    state_->nextWatch = fresh.state_->nextWatch;
    fresh.state_->trees.clear();
    error_ = std::exchange(fresh.error_, std::string());
}

}  // namespace platform
