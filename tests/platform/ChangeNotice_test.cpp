// The change notice over real folders: quiet until something in a watched
// folder changes, readable until drained, and telling when a watched folder
// itself went away.

#include "platform/ChangeNotice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "platform/EventPoller.h"
#include "tests/support/HostOnly.h"
#include "tests/support/TempFolder.h"

namespace {

bool Readable(const platform::ChangeNotice& notice, int waitMs) {
    platform::EventPoller poller;
    if (!poller.Add(notice.Handle(), platform::PollRead, 1)) return false;
    std::vector<platform::PollEvent> events;
    poller.Wait(events, waitMs);
    return !events.empty();
}

TEST(ChangeNotice, TellsChangesInWatchedFoldersOnly) {
    platform::ChangeNotice notice;
    testsupport::TempFolder tmp{"vireon-change-notice"};
    tmp.Write("watched/a.txt", "a");
    tmp.Write("other/b.txt", "b");
    if (testsupport::OnWindows) {
        EXPECT_EQ(notice.Handle(), platform::InvalidSocket);
        EXPECT_FALSE(notice.Watch(tmp.Path() + "/watched"));
        return;
    }
    ASSERT_TRUE(notice.Watch(tmp.Path() + "/watched"));
    EXPECT_FALSE(notice.Watch(tmp.Path() + "/missing"));
    EXPECT_FALSE(Readable(notice, 0));
    tmp.Write("other/b.txt", "changed elsewhere");
    EXPECT_FALSE(Readable(notice, 100));

    tmp.Write("watched/a.txt", "changed");
    EXPECT_TRUE(Readable(notice, 1000));
    EXPECT_TRUE(Readable(notice, 0));  // until drained
    EXPECT_FALSE(notice.Drain());
    EXPECT_FALSE(Readable(notice, 0));

    std::filesystem::rename(tmp.Path() + "/watched", tmp.Path() + "/moved");
    EXPECT_TRUE(Readable(notice, 1000));
    EXPECT_TRUE(notice.Drain());  // the name no longer leads to the folder watched
}

}  // namespace
