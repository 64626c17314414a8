// quarnel: desktop search. Indexes the files and folders below its roots,
// keeps the index fresh as they change, and answers searches that arrive over
// the window-message channel. "quarnel --query" asks a running instance.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "common/QuarnelProtocol.h"
#include "common/Version.h"
#include "platform/FileInfo.h"
#include "platform/NamedMutex.h"
#include "platform/PathRules.h"
#include "platform/Process.h"
#include "platform/SpecialFolder.h"
#include "platform/StopSignal.h"
#include "platform/registry.h"
#include "platform/winmsg.h"
#include "quarnel/IndexPath.h"
#include "quarnel/IndexWatcher.h"
#include "quarnel/QuarnelService.h"
#include "quarnel/Query.h"
#include "quarnel/Settings.h"
#include "quarnel/content/ExtractService.h"

namespace {

using namespace quarnel;

// Keeps messages whole: the log callback of the service and the watcher ends in Say as well.
std::mutex logMutex;

void Say(const std::string& text) {
    std::lock_guard<std::mutex> guard(logMutex);
    std::fprintf(stderr, "quarnel: %s\n", text.c_str());
}

// Records the folder quarnel runs from, where the search server's launcher
// looks for it.
void RecordInstallPath() {
    std::string folder(platform::PathFolder(platform::OwnExecutablePath()));
    // Trailing separators go, since FindQuarnel adds its own "/" to the recorded folder:
    // "/opt/quarnel/" is stored as "/opt/quarnel". The size test keeps a lone "/" from becoming
    // empty.
    while (folder.size() > 1 && platform::PathSeparators.find(folder.back()) != std::string_view::npos)
        folder.pop_back();
    if (folder.empty()) return;
    try {
        auto reader = platform::RegistryKey::OpenForReading(platform::RegistryRoot::CurrentUser, QUARNEL_REGISTRY_KEY);
        if (reader) {
            auto value = reader->ReadValue(QUARNEL_INSTALL_PATH_VALUE);
            if (value && value->type == platform::RegistryType::String && value->data == folder) return;
        }
        platform::RegistryKey key =
            platform::RegistryKey::Create(platform::RegistryRoot::CurrentUser, QUARNEL_REGISTRY_KEY);
        key.WriteValue(QUARNEL_INSTALL_PATH_VALUE, {platform::RegistryType::String, folder});
    } catch (const std::exception& e) {
        Say(std::string("cannot record the install path: ") + e.what());
    }
}

std::string HomeFolder() {
    return platform::GetSpecialFolderPath(platform::FolderProfile, false);
}

// The folders to index: the configured roots, else the home folder; a root
// that is not a folder is skipped with a message.
std::vector<std::string> IndexRoots(Settings& settings) {
    std::vector<std::string> warnings;
    // Read before the fallback to the home folder, so that roots from the config count first. It
    // works on the caller's settings, so Serve must read excludes only after this.
    ReadConfigFile(settings.configFile.empty() ? DefaultConfigFile() : settings.configFile, settings, warnings);
    for (const std::string& w : warnings) Say(w);
    if (settings.roots.empty() && !HomeFolder().empty()) settings.roots.push_back(HomeFolder());
    std::vector<std::string> roots;
    for (const std::string& root : NormaliseFolders(settings.roots)) {
        const std::optional<platform::FileInfo> info = platform::FindFile(ToHostText(root));
        if (info && info->IsDirectory)
            roots.push_back(root);
        else
            Say("skipping " + ToHostText(ToHostPath(root)) + ": not a folder");
    }
    return roots;
}

// The store of document words, or null (then searches inside documents are
// answered as name searches).
std::unique_ptr<content::ContentIndex> OpenContentIndex(const QuarnelService::Log& log) {
#ifdef VIREON_CONTENT_SEARCH
    const std::string file = ContentIndexFile();
    if (file.empty()) {
        log(true, "no cache folder for the words inside documents: they are not searched");
        return nullptr;
    }
    content::ContentOpen opened = content::ContentIndex::Open(ToIndexText(file));
    if (!opened.index)
        log(true, file + ": " + opened.error + "; the words inside documents are not searched");
    else if (opened.rebuilt)
        log(true, file + " was of another version and has been emptied");
    // A plain return does not move a member of a local, and a unique_ptr cannot be copied, so the
    // move is spelled out.
    return std::move(opened.index);
#else
    (void)log;
    return nullptr;
#endif
}

// Serves until a stop request asks the service to stop, or it stops by itself.
void ServeUntilStopped(QuarnelService& service, IndexWatcher& watcher, platform::StopSignal& stopSignal) {
    watcher.Start();
    // Needs a thread of its own, because Run holds this one until the service stops. A stop
    // request makes Wait return true, and RequestStop then brings Run to its end.
    std::thread stopper([&] {
        if (stopSignal.Wait()) service.RequestStop();
    });
    service.Run();
    watcher.Stop();
    // Frees a stopper still blocked in Wait; otherwise the join below would hang.
    stopSignal.Cancel();  // the service may have stopped for another reason
    stopper.join();
}

// Returns the exit code: 0 after a normal stop and also when another instance already serves, 1
// when it cannot start. Only the instance that passes the mutex check records its path and opens
// the store.
int Serve(Settings settings) {
    std::vector<std::string> roots = IndexRoots(settings);
    if (roots.empty()) {
        Say("no folder to index");
        return 1;
    }
    bool quiet = settings.tray;
    if (settings.tray) platform::DetachFromTerminal();  // no Ctrl+C or hang-up reaches a background quarnel
    // One quarnel per user.
    platform::NamedMutex instance("quarnel");
    if (!instance.Valid()) {
        Say("cannot tell whether another quarnel runs: no usable runtime folder");
        return 1;
    }
    if (instance.AlreadyExisted()) {
        if (!quiet) Say("quarnel is already running");
        return 0;
    }
    platform::StopSignal stopSignal;
    RecordInstallPath();

    auto log = [quiet, verbose = settings.verbose](bool warning, const std::string& text) {
        // Warnings get through in every mode. In tray mode nothing else does; otherwise verbose
        // shows all, and without it only lines that start with "indexed" or "read sizes" (rfind at
        // position 0 is a starts-with test).
        if (warning || (!quiet && verbose) ||
            (!quiet && (text.rfind("indexed", 0) == 0 || text.rfind("read sizes", 0) == 0)))
            Say(text);
    };
    // Declared before the service and the watcher, so it is destroyed after both. The same holds
    // for words, of which the service gets only a raw pointer.
    SharedIndex shared;
    const std::unique_ptr<content::ContentIndex> words = OpenContentIndex(log);
    QuarnelService service(shared, log, 2, words.get());
    try {
        service.Open();
    } catch (const std::exception& e) {
        Say(e.what());
        return 1;
    }
    if (!quiet) {
        std::string list;
        for (const std::string& r : roots) list += (list.empty() ? "" : ", ") + ToHostText(ToHostPath(r));
        Say("indexing " + list);
    }
    IndexWatcher watcher(shared, roots, NormaliseFolders(settings.excludes), log);
    ServeUntilStopped(service, watcher, stopSignal);
    return 0;
}

// The exchange takes two messages: the query goes to the server's window, and the answer comes
// back as a separate WM_COPYDATA to the window made here.
int Ask(const Settings& settings) {
    std::string document = settings.query;
    // Text that starts with "{" is sent as it stands, and then from and count have no effect.
    // Other text, empty included, is wrapped in a JSON object together with them.
    if (document.empty() || document[0] != '{') {
        nlohmann::ordered_json doc;
        doc[RPC_QUERY_CMD] = RPC_CMD_QUERY;
        doc[RPC_QUERY_TEXT] = settings.query;
        doc[RPC_QUERY_FROM] = settings.from;
        doc[RPC_QUERY_COUNT] = settings.count;
        document = doc.dump();
    }
    std::string answer;
    bool answered = false;
    std::uint32_t peer = 0;
    platform::MessageWindow window(RPC_WINDOW_CLASS, [&](const platform::WindowMessage& m) -> std::intptr_t {
        if (m.message != platform::WM_COPYDATA) return 0;
        // Only the first message with the right tag from the process that took the query counts.
        // While peer is 0 nothing matches.
        if (m.copyTag == RPC_DATA_TAG && peer != 0 && m.senderProcess == peer && !answered) {
            // The bytes are borrowed for the length of this call, hence the copy. An empty answer
            // still ends the wait and prints as a bare newline.
            if (m.copySize > 0 && m.copyData) answer.assign(reinterpret_cast<const char*>(m.copyData), m.copySize);
            answered = true;
        }
        return 1;
    });
    window.SetTitle("T" + std::to_string(platform::CurrentProcessId()) + std::to_string(window.Handle()));
    platform::WindowHandle server = platform::FindTopWindow(RPC_WINDOW_CLASS, RPC_SERVER_NAME);
    if (server == 0) {
        Say("quarnel is not running");
        return 1;
    }
    auto began = std::chrono::steady_clock::now();
    platform::CopyData copy{RPC_DATA_TAG, document.data(), static_cast<std::uint32_t>(document.size())};
    platform::SendResult sent =
        platform::SendWindowMessage(server, platform::WM_COPYDATA, window.Handle(), 0, &copy, RPC_SEND_TIMEOUT);
    if (!sent.delivered || sent.result == 0) {
        Say("the query was not accepted");
        return 1;
    }
    peer = sent.receiverProcess;
    auto deadline = began + std::chrono::milliseconds(settings.timeoutMs);
    // The first pass counts from began, so with a timeout above 0 the queue is looked at once even
    // if the send took longer. With 69.4 ms left the cast gives 69 and the wait is 70 ms; the loop
    // test decides when time is up.
    for (auto now = began; !answered && now < deadline; now = std::chrono::steady_clock::now()) {
        // At least 1 ms: a wait of 0 would return at once, over and over.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        // The cap keeps a huge timeout within int. One wake may stand for several messages, so the
        // queue is emptied before the next wait.
        window.WaitForMessage(static_cast<int>(std::min<long long>(left, 1 << 30)));
        while (auto m = window.Peek()) window.Dispatch(*m);
    }
    if (!answered) {
        Say("no answer within " + std::to_string(settings.timeoutMs) + " ms");
        return 1;
    }
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    std::fwrite(answer.data(), 1, answer.size(), stdout);
    std::fputc('\n', stdout);
    if (settings.showTime) std::fprintf(stderr, "answered in %.2f ms\n", ms);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The extraction process that quarnel starts for itself; no user's mode.
    if (argc == 2 && argv[1] == quarnel::content::ExtractServiceSwitch) return quarnel::content::RunExtractService();
    Settings settings;
    try {
        settings = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& e) {
        Say(e.what());
        std::fputs(Usage.c_str(), stderr);
        return 2;
    }
    // An exception that escapes a mode ends with 1, like the failures Ask and Serve report
    // themselves; a bad command line gives 2.
    try {
        switch (settings.mode) {
        case Settings::Mode::Help: std::fputs(Usage.c_str(), stdout); return 0;
        case Settings::Mode::Version: std::printf("quarnel %s\n", VireonVersion); return 0;
        case Settings::Mode::Query: return Ask(settings);
        case Settings::Mode::Serve: return Serve(settings);
        }
    } catch (const std::exception& e) {
        Say(e.what());
        return 1;
    }
    return 0;
}
