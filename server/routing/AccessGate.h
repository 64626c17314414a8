#pragma once
// TAccessGate: who may reach names and bytes. Every request passes it after
// the Host check and before any handler.
//
// With [server] access=paired (the default) a device is let in by the owner:
// a one-time code (the console's or the tray's sign-in link on this computer,
// the pairing QR code for a phone) or the password on the sign-in page gives
// it a long-lived random token in a cookie; scripts send the password as
// HTTP Basic credentials; a signed file link fetches its one file. access=
// password lets in by the password only; access=open lets every peer that
// [server] allow admits reach the shared folders, as long as no password is
// set. A browser that is not let in is sent to the sign-in page, any other
// client gets 401; no handler sees its request.
//
// The gate also answers the sign-in requests and the owner's questions: who
// is in, removing a device, a pairing code for a phone. The owner is a
// device let in that asks from this computer (a loopback address).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/SignInCode.h"
#include "server/access/DeviceStore.h"
#include "server/net/HttpRequest.h"
#include "server/routing/BasicAuth.h"
#include "server/routing/ServerUrls.h"

enum class TAccessMode { Paired, Password, Open };

// "paired", "password" or "open" in any letter case; an empty text is the
// default, paired. nullopt for anything else.
std::optional<TAccessMode> ParseAccessMode(std::string_view text);
std::string AccessModeName(TAccessMode mode);

struct TAccessGateSettings {
    TAccessMode Mode = TAccessMode::Paired;
    std::string Key;  // the server key: signs codes and file links
    int Port = 0;     // names the cookie, so servers on other ports keep theirs
    // "http://ADDRESS:PORT/" for each address a phone reaches the server at
    // (Network, with NetworkLabels), the likely home network first.
    std::function<TServerUrls()> PhoneUrls;
    // The shared folders, shown to the owner.
    std::function<std::vector<std::string>()> SharedFolders;
};

// Who made a request, as far as the gate knows.
struct TVisitor {
    enum class Kind { Nobody, Device, Password, FileLink, Open } Kind = Kind::Nobody;
    std::string DeviceId;  // Kind Device
    std::string Name;      // for the log and the owner's list
    bool FromThisComputer = false;
};

class TAccessGate {
public:
    TAccessGate(TAccessGateSettings settings, std::unique_ptr<TDeviceStore> devices,
                std::unique_ptr<TBasicAuth> password);

    // True when the request goes on to the handlers; otherwise `response` is
    // its answer. Logs the peer and the device of every request.
    bool Admit(const THttpRequest& request, THttpRequest& response);

    // A sign-in link's code for a browser on this computer; nullopt when
    // codes do not let anyone in (access=password or open) or cannot be made.
    std::optional<std::string> MintCode(TSignInPurpose purpose, std::int64_t lifetimeSeconds) const;

    TAccessMode Mode() const { return settings_.Mode; }
    bool HasPassword() const { return password_->HasPassword(); }

private:
    TVisitor Identify(const THttpRequest& request, THttpRequest& response, bool& refused);
    bool AnswerSignIn(std::string_view path, const THttpRequest& request, THttpRequest& response);
    void AnswerCode(const THttpRequest& request, THttpRequest& response);
    void AnswerPassword(const THttpRequest& request, THttpRequest& response);
    bool AnswerOwnerRequest(std::string_view path, const THttpRequest& request, const TVisitor& visitor,
                            THttpRequest& response);
    void AnswerDeviceList(const TVisitor& visitor, THttpRequest& response) const;
    void AnswerRemoval(const std::string& id, THttpRequest& response);
    void AnswerPhonePairing(THttpRequest& response);
    void LetIn(const THttpRequest& request, THttpRequest& response, const std::string& how);
    void Refuse(const THttpRequest& request, THttpRequest& response) const;
    std::string CookieName() const;

    const TAccessGateSettings settings_;
    const std::unique_ptr<TDeviceStore> devices_;
    const std::unique_ptr<TBasicAuth> password_;
};

// The peer address of the request's connection; empty for a request made up
// without one.
std::string PeerAddressOf(const THttpRequest& request);
