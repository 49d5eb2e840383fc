/*
 * Simulates one sensor's network and changes it by fixed rules, noting with each change the event
 * that recording it should give. For a round after the first, sweep clears the old expectations,
 * applies visitors, replaceMac and move to m_present, and then lists who is present. Rounds have
 * to be asked for once each and in order from 0, because the visitors' history and the mover's
 * place build on the rounds before. Nothing is random, so equal arguments give equal sweeps on
 * every backend. eventMismatches compares the expectations with what a store returned.
 */
#include "bench/sensor_network.h"

#include <algorithm>
#include <iterator>

namespace trellion::bench {
namespace {

// Residents end at .249 at the latest, so the mover's second place and the visitors' slots above
// it never collide with them.
constexpr int MoverHome = 2;
constexpr int MoverAway = 250;
constexpr int FirstVisitorSlot = 251;
constexpr int VisitorSlots = 4;

std::string describe(const ExpectedEvent& event)
{
    std::string text = std::string(devices::eventKey(event.kind)) + " " + event.mac + " at " +
                       scan::ipv4ToText(event.address);
    if (event.previous) {
        text += " (previous " + *event.previous + ")";
    }
    return text;
}

} // namespace

SensorNetwork::SensorNetwork(int index, int residents)
    : m_index(index), m_residents(std::clamp(residents, 60, 249)),
      m_base(0xC6120000u + (static_cast<scan::Ipv4>(index & 0xFF) << 8)), m_present(256)
{
    m_present[1] = newMac(true); // the gateway
    for (int octet = 2; octet <= m_residents; ++octet) {
        m_present[static_cast<std::size_t>(octet)] = newMac(true);
    }
}

// One counter serves both kinds, and the index byte keeps sensors apart. For index 3 with 60
// residents, .60 ends in 03 00 3B (value 59) and the first visitor in 03 00 3C. The counter's low
// 16 bits are used, so values repeat after 65536.
scan::MacAddress SensorNetwork::newMac(bool universal)
{
    const unsigned value = m_nextMac++;
    // 00-00-5E is IANA's block; 02 marks a private (locally administered) address.
    return {static_cast<std::uint8_t>(universal ? 0x00 : 0x02),
            0x00,
            0x5E,
            static_cast<std::uint8_t>(m_index & 0xFF),
            static_cast<std::uint8_t>((value >> 8) & 0xFF),
            static_cast<std::uint8_t>(value & 0xFF)};
}

int SensorNetwork::hosts() const
{
    return static_cast<int>(std::count_if(m_present.begin(), m_present.end(),
                                          [](const auto& mac) { return mac.has_value(); }));
}

void SensorNetwork::visitors(int round)
{
    using devices::EventKind;
    // Finds a visitor by its round, which works because each call appends exactly one, starting
    // with round 1.
    const auto visitor = [&](int arrivedIn) -> std::pair<scan::MacAddress, int>& {
        return m_visitors[static_cast<std::size_t>(arrivedIn - 1)];
    };
    // The visitor of round r arrives in r, leaves in r + 1, is back in r + 2 and leaves for
    // good in r + 3; its slot is free again in r + 4.
    const int slot = FirstVisitorSlot + (round - 1) % VisitorSlots;
    m_visitors.emplace_back(newMac(false), slot);
    m_present[static_cast<std::size_t>(slot)] = visitor(round).first;
    m_expected.push_back(
        {EventKind::New, scan::macToText(visitor(round).first), addressOf(slot), std::nullopt});
    // In round 5, visitor 5 is new at .251, which visitor 1 left in round 4; visitors 4 (.254) and
    // 2 (.252) go, and visitor 3 (.253) is back. The bounds skip visitors that do not exist in the
    // first rounds.
    for (const int arrivedIn : {round - 1, round - 3}) {
        if (arrivedIn >= 1) {
            const auto& [mac, octet] = visitor(arrivedIn);
            m_present[static_cast<std::size_t>(octet)].reset();
            m_expected.push_back(
                {EventKind::Gone, scan::macToText(mac), addressOf(octet), std::nullopt});
        }
    }
    if (round - 2 >= 1) {
        const auto& [mac, octet] = visitor(round - 2);
        m_present[static_cast<std::size_t>(octet)] = mac;
        m_expected.push_back(
            {EventKind::Back, scan::macToText(mac), addressOf(octet), std::nullopt});
    }
}

void SensorNetwork::replaceMac(int round)
{
    // A resident of .3 and up, a different one each round, answers with a MAC never seen.
    const int octet = 3 + (round - 1) % (m_residents - 2);
    // With 60 residents the octets run from .3 to .60 and start over in round 59. Those places are
    // filled in the constructor and not emptied since, so the holder can be dereferenced; .2 is
    // left out because its resident may be away.
    auto& holder = m_present[static_cast<std::size_t>(octet)];
    const std::string before = scan::macToText(*holder);
    holder = newMac(false);
    m_expected.push_back(
        {devices::EventKind::MacChanged, scan::macToText(*holder), addressOf(octet), before});
}

void SensorNetwork::move(int round)
{
    const bool out = round % 2 == 1;
    const int from = out ? MoverHome : MoverAway;
    const int to = out ? MoverAway : MoverHome;
    // Odd rounds go out to .250, even ones come back to .2. The old place is emptied last, since
    // the event text still reads the MAC through this reference.
    auto& mover = m_present[static_cast<std::size_t>(from)];
    m_present[static_cast<std::size_t>(to)] = mover;
    m_expected.push_back({devices::EventKind::AddressChanged, scan::macToText(*mover),
                          addressOf(to), scan::ipv4ToText(addressOf(from))});
    mover.reset();
}

devices::SweepRecord SensorNetwork::sweep(int round, devices::Time started)
{
    m_expected.clear();
    if (round > 0) {
        visitors(round);
        replaceMac(round);
        move(round);
    }
    devices::SweepRecord sweep;
    sweep.started = started;
    sweep.first = addressOf(1);
    sweep.last = addressOf(254);
    sweep.path = "raw";
    sweep.gatewayAddress = addressOf(1);
    for (int octet = 1; octet <= 254; ++octet) {
        const auto& mac = m_present[static_cast<std::size_t>(octet)];
        if (!mac) {
            continue;
        }
        sweep::SweptHost host;
        host.address = addressOf(octet);
        host.mac = *mac;
        host.role = octet == 1 ? sweep::Role::Gateway : sweep::Role::None;
        // The same bit newMac sets in the first byte tells replaced and visiting MACs from the
        // original residents.
        const bool universal = ((*mac)[0] & 0x02) == 0;
        host.vendor = universal ? "Example Vendor" : "locally administered";
        host.names.dns =
            "host-" + std::to_string(octet) + ".sensor" + std::to_string(m_index) + ".example";
        sweep.hosts.push_back(std::move(host));
    }
    return sweep;
}

std::vector<std::string> eventMismatches(const std::vector<devices::DeviceEvent>& recorded,
                                         std::vector<ExpectedEvent> expected)
{
    std::vector<ExpectedEvent> got;
    got.reserve(recorded.size());
    for (const devices::DeviceEvent& event : recorded) {
        got.push_back({event.kind, event.mac, event.address, event.previous});
    }
    // Both sides are sorted because set_difference requires it. Duplicates count: an event
    // recorded twice but expected once leaves one unexpected line.
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    std::vector<ExpectedEvent> unexpected;
    std::vector<ExpectedEvent> missing;
    std::set_difference(got.begin(), got.end(), expected.begin(), expected.end(),
                        std::back_inserter(unexpected));
    std::set_difference(expected.begin(), expected.end(), got.begin(), got.end(),
                        std::back_inserter(missing));
    std::vector<std::string> lines;
    for (const ExpectedEvent& event : unexpected) {
        lines.push_back("unexpected " + describe(event));
    }
    for (const ExpectedEvent& event : missing) {
        lines.push_back("missing " + describe(event));
    }
    return lines;
}

} // namespace trellion::bench
