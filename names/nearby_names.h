#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// Names a host gives about itself on the local network: its multicast-DNS responder (a
// reverse PTR question sent to the host itself on UDP 5353, as a legacy unicast query) and
// its NetBIOS node status (UDP 137). Both questions leave at once and are answered within
// one short bound, so asking costs at most that bound per host, and all hosts of a sweep are
// asked in parallel.
namespace trellion::names {

struct NearbyNameSettings
{
    bool mdns = true;
    bool netbios = true;
    std::uint16_t mdnsPort = 5353;
    std::uint16_t netbiosPort = 137;
    // A lost question or answer is asked again once, after resend; nothing is waited for
    // after wait. A host that has no such service usually says so at once (ICMP port
    // unreachable), which ends the wait for that source.
    std::chrono::milliseconds resend{120};
    std::chrono::milliseconds wait{350};
};

struct NearbyNames
{
    std::optional<std::string> mdns;
    std::optional<std::string> netbios;
};

// Sends the questions when made; collect() waits for the answers. address in host order.
class NearbyNameQuery final
{
public:
    NearbyNameQuery(std::uint32_t address, const NearbyNameSettings& settings);
    ~NearbyNameQuery();
    NearbyNameQuery(const NearbyNameQuery&) = delete;
    NearbyNameQuery& operator=(const NearbyNameQuery&) = delete;

    // Blocks until both sources have answered or refused, or the bound (counted from the
    // questions' departure) has passed.
    NearbyNames collect();

private:
    struct Source
    {
        int socket = -1;
        std::uint16_t id = 0;
        bool done = false;
    };
    void ask(Source& source, bool mdns);
    bool read(Source& source, bool mdns, NearbyNames& names);

    std::uint32_t m_address;
    NearbyNameSettings m_settings;
    std::chrono::steady_clock::time_point m_sent;
    Source m_mdns;
    Source m_netbios;
};

} // namespace trellion::names
