/*
 * Drives a device store through its file: what one TDeviceStore writes, a second one on the same
 * path has to read back after Load. The current time is passed in as a plain number, so codes
 * expire without waiting. The other tests cover a file that cannot be parsed and sign-ins racing
 * with a removal.
 */
#include "server/access/DeviceStore.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/WholeFile.h"
#include "tests/support/TempFolder.h"

namespace {

TEST(DeviceStore, KeepsDevicesAndUsedCodesAcrossARestart) {
    testsupport::TempFolder folder;
    const std::string path = folder / "devices.txt";
    std::string token;
    {
        TDeviceStore store(path);
        EXPECT_FALSE(store.Load()) << "a missing file is an empty store";
        // The file separates fields by tabs, so the tab and the line break in this name have to
        // become spaces, as the reloaded device shows below.
        token = *store.Admit("Firefox on Android\tx\ny", "10.0.0.5", 1000);
        // The arguments are the code, its expiry and the current time. With expiry 2000 the code
        // is still refused at 1500, and at 2001 it is accepted again.
        EXPECT_TRUE(store.UseCode("abc", 2000, 1000));
        EXPECT_FALSE(store.UseCode("abc", 2000, 1001)) << "once only";
    }
    const std::string text = testsupport::ReadFile(path);
    EXPECT_EQ(text.find(token), std::string::npos) << "only the token's digest is written";
    TDeviceStore store(path);
    EXPECT_FALSE(store.Load());
    // The device returned carries the address of this call, not the one it signed in with.
    const auto device = store.Recognize(token, "10.0.0.6", 1030);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->Name, "Firefox on Android x y");
    EXPECT_EQ(device->Address, "10.0.0.6");
    EXPECT_FALSE(store.Recognize(std::string(64, '0'), "10.0.0.6", 1030));
    EXPECT_FALSE(store.UseCode("abc", 2000, 1500)) << "a used code stays used after a restart";
    EXPECT_TRUE(store.UseCode("abc", 3000, 2001)) << "an expired record is dropped";
    EXPECT_TRUE(store.Remove(device->Id));
    EXPECT_FALSE(store.Recognize(token, "10.0.0.6", 1030));
}

TEST(DeviceStore, ADamagedFileIsKeptAsideAndTheStoreStartsEmpty) {
    testsupport::TempFolder folder;
    const std::string path = folder / "devices.txt";
    ASSERT_TRUE(platform::ReplaceWholeFile(path, "device\tonly-two-fields\n"));
    TDeviceStore store(path);
    // Load returns a text only when there is a problem, and the store stays usable after it.
    const auto problem = store.Load();
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find("damaged"), std::string::npos);
    EXPECT_TRUE(store.Devices().empty());
    EXPECT_EQ(testsupport::ReadFile(path + ".damaged-1"), "device\tonly-two-fields\n");
    EXPECT_TRUE(store.Admit("curl", "127.0.0.1", 1));
}

TEST(DeviceStore, ConcurrentSignInsAndRemovalsLoseNoDevice) {
    testsupport::TempFolder folder;
    const std::string path = folder / "devices.txt";
    TDeviceStore store(path);
    const std::string doomed = *store.Admit("doomed", "127.0.0.1", 1);
    const std::string doomedId = store.Recognize(doomed, "127.0.0.1", 1)->Id;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&store] {
            for (int i = 0; i < 10; ++i) EXPECT_TRUE(store.Admit("phone", "10.0.0.1", 1));
        });
    threads.emplace_back([&] { EXPECT_TRUE(store.Remove(doomedId)); });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(store.Devices().size(), 40u);
    // Reading the file again catches a late write of an older list, which the count in memory
    // would not show.
    TDeviceStore reread(path);
    EXPECT_FALSE(reread.Load());
    EXPECT_EQ(reread.Devices().size(), 40u);
    EXPECT_FALSE(reread.Recognize(doomed, "127.0.0.1", 1));
}

}  // namespace
