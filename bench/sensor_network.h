#pragma once

#include "devices/device_types.h"

#include <optional>
#include <string>
#include <vector>

namespace trellion::bench {

// An event a recording should give, as the store hands it out.
struct ExpectedEvent
{
    devices::EventKind kind = devices::EventKind::New;
    std::string mac;
    scan::Ipv4 address = 0;
    std::optional<std::string> previous;

    auto operator<=>(const ExpectedEvent&) const = default;
};

// One sensor's network in the store benchmark: a /24 of 198.18.0.0/15 with its gateway at .1
// and residents up to .249 (60 to 249 of them), changing between sweeps in ways whose events
// are known from the rules in docs/devices.md. From the second sweep on, each sweep brings:
// a visitor new at one of .251-.254, the visitor before it gone, the one before that back,
// and the one before that gone for good (so its address is free for the next newcomer); one
// resident's MAC replaced by one never seen (mac-changed); and the resident of .2 moving
// between .2 and .250 (address-changed). Sweeps are whole, of .1-.254.
class SensorNetwork final
{
public:
    // index picks the subnet (198.18.index.0/24, 0-255) and the MACs; residents includes the
    // gateway.
    SensorNetwork(int index, int residents);

    // The sweep of round (0: the network's first, which only takes stock), with that round's
    // changes made, and the events its recording should give.
    devices::SweepRecord sweep(int round, devices::Time started);
    const std::vector<ExpectedEvent>& expected() const { return m_expected; }
    // How many hosts answer the last sweep made.
    int hosts() const;

private:
    scan::MacAddress newMac(bool universal);
    scan::Ipv4 addressOf(int octet) const { return m_base + static_cast<scan::Ipv4>(octet); }
    void visitors(int round);
    void replaceMac(int round);
    void move(int round);

    int m_index;
    int m_residents;
    scan::Ipv4 m_base;
    unsigned m_nextMac = 0;
    // Who answers, by last octet.
    std::vector<std::optional<scan::MacAddress>> m_present;
    // The visitors so far, in order of arrival: their MAC and octet.
    std::vector<std::pair<scan::MacAddress, int>> m_visitors;
    std::vector<ExpectedEvent> m_expected;
};

// What differs between the events a recording gave and those expected, one line each (empty
// when they are the same, in any order).
std::vector<std::string> eventMismatches(const std::vector<devices::DeviceEvent>& recorded,
                                         std::vector<ExpectedEvent> expected);

} // namespace trellion::bench
