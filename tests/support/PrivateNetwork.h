#pragma once
// Test support: a network namespace of the test's own, with only loopback up
// and the addresses the test adds, so that fixed ports are free whatever else
// runs on the machine and a peer can come from an address that is not a
// loopback one without any packet leaving the namespace.

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace testsupport {

// Whether something accepts connections on the port of 127.0.0.1.
inline bool Accepts(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

// While it lives, the calling thread (and every thread and process it starts
// from then on) uses a network namespace of its own. That takes
// CAP_SYS_ADMIN; without it, or with VIREON_TEST_HOST_NETWORK=1 set, the
// host's network stays in use and the reason is kept.
class PrivateNetwork {
public:
    PrivateNetwork() {
        if (const char* host = std::getenv("VIREON_TEST_HOST_NETWORK"); host && std::string(host) == "1") {
            reason_ = "VIREON_TEST_HOST_NETWORK=1 keeps the host's network";
            return;
        }
        host_ = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        if (host_ < 0 || ::unshare(CLONE_NEWNET) != 0) {
            const int error = errno;
            reason_ = std::string("no network namespace could be made (") + std::strerror(error) + ")";
            return;
        }
        active_ = true;
        if (!SetUp("lo", nullptr)) reason_ = "no loopback in the new network namespace";
    }
    ~PrivateNetwork() {
        for (int tun : tunnels_) ::close(tun);
        if (active_) ::setns(host_, CLONE_NEWNET);
        if (host_ >= 0) ::close(host_);
    }
    PrivateNetwork(const PrivateNetwork&) = delete;
    PrivateNetwork& operator=(const PrivateNetwork&) = delete;

    // Empty when the namespace is there with loopback up; otherwise why not.
    const std::string& WhyNotPrivate() const {
        static const std::string none;
        return active_ && reason_.empty() ? none : reason_;
    }

    // Empty when the ports are free to use: in a namespace of their own, or
    // (without one) not taken on the host. Otherwise why the test cannot run.
    std::string WhyPortsAreNotFree(std::initializer_list<int> ports) const {
        if (active_) return reason_;
        for (int port : ports)
            if (Accepts(port)) return "port " + std::to_string(port) + " is busy on this machine; " + reason_;
        return {};
    }

    // Adds an IPv4 address (a single one, /32) to loopback as an interface of
    // its own ("lo:N"), so that the machine has an address that is not a
    // loopback one. Only inside the private namespace; false otherwise.
    bool AddAddress(const std::string& address) {
        if (!active_) return false;
        const std::string label = "lo:" + std::to_string(++aliases_);
        return SetUp(label.c_str(), address.c_str());
    }

    // Makes a tunnel interface (a VPN's kind) named `name` with `address`;
    // it lasts as long as this object. Only inside the private namespace.
    bool AddTunnel(const std::string& name, const std::string& address) {
        if (!active_) return false;
        const int tun = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
        if (tun < 0) return false;
        tunnels_.push_back(tun);
        ifreq request = Named(name.c_str());
        request.ifr_flags = IFF_TUN | IFF_NO_PI;
        return ::ioctl(tun, TUNSETIFF, &request) == 0 && SetUp(name.c_str(), address.c_str());
    }

private:
    // Brings the interface up, with `address` (and a /32 mask) when given.
    static bool SetUp(const char* interfaceName, const char* address) {
        const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (s < 0) return false;
        bool ok = true;
        if (address) {
            ok = SetAddress(s, interfaceName, SIOCSIFADDR, address) &&
                 SetAddress(s, interfaceName, SIOCSIFNETMASK, "255.255.255.255");
        }
        ifreq request = Named(interfaceName);
        ok = ok && ::ioctl(s, SIOCGIFFLAGS, &request) == 0;
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        ok = ok && ::ioctl(s, SIOCSIFFLAGS, &request) == 0;
        ::close(s);
        return ok;
    }
    // A request for the interface, its name cut to what the field holds with
    // its final zero (memcpy: strncpy's truncation warning does not apply).
    static ifreq Named(const char* interfaceName) {
        ifreq request{};
        std::memcpy(request.ifr_name, interfaceName, std::min(std::strlen(interfaceName), std::size_t{IFNAMSIZ - 1}));
        return request;
    }
    static bool SetAddress(int s, const char* interfaceName, unsigned long what, const char* text) {
        ifreq request = Named(interfaceName);
        auto* address = reinterpret_cast<sockaddr_in*>(&request.ifr_addr);
        address->sin_family = AF_INET;
        return ::inet_pton(AF_INET, text, &address->sin_addr) == 1 && ::ioctl(s, what, &request) == 0;
    }

    int host_ = -1;
    bool active_ = false;
    int aliases_ = 0;
    std::vector<int> tunnels_;
    std::string reason_;
};

}  // namespace testsupport
