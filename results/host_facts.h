#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trellion::results {

// Why a row carries a mark: what is worth a glance after a sweep.
enum class RowMark
{
    None,
    New,            // the first sighting of this device on this network (never on its first sweep)
    MacChanged,     // the address answered with another MAC the last time it was asked
    GatewayChanged, // the gateway's address answers with another MAC than before
};

// One name a host gave and where it came from ("DNS", "mDNS", "NetBIOS").
struct SourcedName
{
    std::string source;
    std::string name;
};

// What Trellion knows about a row's device beyond its four columns: from the sweep (names of
// every source, vendor) and from the device store (label, sightings, marks). Absent parts are
// simply unknown, for example when the store could not be opened.
struct HostFacts
{
    std::optional<std::string> vendor;
    std::vector<SourcedName> names;
    std::optional<std::string> label;
    std::optional<std::int64_t> firstSeen; // seconds since 1970-01-01 UTC
    std::optional<std::int64_t> lastSeen;
    // First seen before the sweep that gave these facts began (not met in it for the first
    // time).
    bool seenBefore = false;
    bool privateMac = false; // locally administered
    RowMark mark = RowMark::None;
    // The MAC the address or gateway answered with before (MacChanged, GatewayChanged).
    std::optional<std::string> previousMac;
};

// One line a person reads: "New on this network", "Answered before with 02-…", …; empty for
// None.
std::string markReason(const HostFacts& facts);

// The short word of the Status column: "New", "MAC changed", "Gateway changed", "Known" (first
// seen before this sweep) or empty (nothing known, or met for the first time without being
// news: on a network's first sweep, or where no earlier whole sweep asked).
std::string statusText(const HostFacts& facts);

// How much a Status text asks for a glance, most first: 0 "Gateway changed" (possibly someone
// answering for the gateway), 1 "MAC changed", 2 "New", 3 "Known", 4 anything else (blank).
int statusConcern(std::string_view status);

// A local date and time as the window shows it: "2026-12-17 16:05".
std::string shownTime(std::int64_t secondsSinceEpoch);

// The row's tooltip: one line each for the vendor, every name with its source, the label,
// first and last seen, a private MAC, and the mark's reason; only the lines that are known.
std::string factsToolTip(const HostFacts& facts);

} // namespace trellion::results
