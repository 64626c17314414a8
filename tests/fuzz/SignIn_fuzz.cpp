// The texts a stranger controls on the way in: sign-in codes, file link
// signatures and expiries, and the device file as read back. Nothing the key
// did not sign is taken, a code read back is what was minted, and a device
// file of any bytes loads or is set aside without harm.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/SignInCode.h"
#include "platform/WholeFile.h"
#include "server/access/DeviceName.h"
#include "server/access/DeviceStore.h"
#include "server/access/FileLinkSignature.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

const std::string TestKey(32, '\x5a');
constexpr std::int64_t TestNow = 1'800'000'000;

void CheckCode(const std::string& text) {
    // A forged code would need the signature's 128 bits.
    FUZZ_CHECK(!ReadSignInCode(TestKey, text, TestNow));
    const auto minted = MintSignInCode(TestKey, TSignInPurpose::Phone, static_cast<std::int64_t>(text.size()), TestNow);
    FUZZ_CHECK(minted);
    const auto read = ReadSignInCode(TestKey, *minted, TestNow);
    FUZZ_CHECK(read && read->Purpose == TSignInPurpose::Phone && read->Expiry == TestNow + std::int64_t(text.size()));
}

void CheckFileLink(const std::string& path, const std::string& expiry, const std::string& signature) {
    FUZZ_CHECK(!FileLinkSignatureValid(TestKey, path, expiry, signature, TestNow));
    const std::string query = FileLinkSignatureQuery(TestKey, path, TestNow);
    const std::size_t sig = query.find("&sig=");
    FUZZ_CHECK(FileLinkSignatureValid(TestKey, path, query.substr(5, sig - 5), query.substr(sig + 5), TestNow));
}

void CheckDeviceFile(const std::string& text) {
    static const std::string path = (std::filesystem::temp_directory_path() / "vireon-fuzz-devices.txt").string();
    platform::ReplaceWholeFile(path, text);
    TDeviceStore store(path);
    store.Load();
    std::filesystem::remove(path + ".damaged-1");  // a damaged file is kept aside
    for (const TDevice& device : store.Devices()) FUZZ_CHECK(device.TokenHash.size() == 64);
    // Whatever was read, a new device can be let in and recognised.
    const auto token = store.Admit(DeviceNameFromUserAgent(text), "127.0.0.1", TestNow);
    FUZZ_CHECK(token && store.Recognize(*token, "127.0.0.1", TestNow));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string first = input.ConsumeRandomLengthString(256);
    const std::string second = input.ConsumeRandomLengthString(32);
    const std::string rest = input.ConsumeRemainingBytesAsString();
    CheckCode(first + rest);
    CheckFileLink(first, second, rest);
    CheckDeviceFile(first + "\n" + rest);
    return 0;
}
