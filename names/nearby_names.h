#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// Names a host gives about itself on the local network: its multicast-DNS responder (a
// reverse PTR question sent to the host itself on UDP 5353, as a legacy unicast query) and
// its NetBIOS node status (UDP 137). Both questions leave at once, as soon as the host is
// found, and the wait ends when both sources have answered or refused, or at one bound, so
// asking costs a host at most that bound, usually far less, and all hosts of a sweep are asked
// in parallel.
namespace trellion::names {

struct NearbyNameSettings
{
    bool mdns = true;
    bool netbios = true;
    std::uint16_t mdnsPort = 5353;
    std::uint16_t netbiosPort = 137;
    // A lost question or answer is asked again after resend and again after resendAgain;
    // nothing is waited for after wait, which a slow device or a busy machine (the answer's
    // reader is one of a sweep's many threads) still meets. A host that has no such service
    // usually says so at once (ICMP port unreachable), which ends the wait for that source;
    // only a host that drops the questions silently costs the whole bound.
    std::chrono::milliseconds resend{150};
    std::chrono::milliseconds resendAgain{600};
    std::chrono::milliseconds wait{2000};
    // The clock the bound is kept by (the steady clock; tests give their own).
    std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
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
    // questions' departure) has passed. The deadline is checked before every datagram taken
    // after the first of each wake-up, so a flood of answers that are not ours cannot stretch
    // the wait; answers already queued when the bound has passed are looked at once more.
    NearbyNames collect();

private:
    struct Source
    {
        int socket = -1;
        std::uint16_t id = 0;
        bool done = false;
    };
    void ask(Source& source, bool mdns);
    bool read(Source& source, bool mdns, NearbyNames& names,
              std::chrono::steady_clock::time_point end);

    std::uint32_t m_address;
    NearbyNameSettings m_settings;
    std::chrono::steady_clock::time_point m_sent;
    Source m_mdns;
    Source m_netbios;
};

} // namespace trellion::names
