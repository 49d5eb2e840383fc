#pragma once

#include "platform/settings_store.h"
#include "scan/ipv4.h"

#include <optional>
#include <string>

namespace trellion::scan {

enum class RangeRefusal
{
    None,
    ZeroAddress,
    NotOneSlash24,
    EndBelowStart,
};

inline constexpr char RangeZeroMessage[] = "Specify valid IP address range for scanning operation";
inline constexpr char RangeSlash24Message[] =
    "Invalid IP address range is specified. You can scan only 256 Hosts (*.*.*.0/24) at a "
    "time.\n\nExample of valid address range, 192.168.1.0-192.168.1.255    ";
inline constexpr char RangeOrderMessage[] =
    "'End Host Address' must be greater than 'Start Host Address'";

// The checks of a manually typed range, in the order they are made.
RangeRefusal checkManualRange(Ipv4 start, Ipv4 end);
const char* refusalMessage(RangeRefusal refusal);

// The end address after the start changed: the start itself when they no longer share
// their first three octets, otherwise no change.
std::optional<Ipv4> endAfterStartChange(Ipv4 start, Ipv4 end);

inline constexpr Ipv4 DefaultManualStart = 0xC0A80001; // 192.168.0.1
inline constexpr Ipv4 DefaultManualEnd = 0xC0A800FF;   // 192.168.0.255

// The three persisted values; each is absent when it is missing or unreadable.
struct SavedRange
{
    // Automatic mode for the number 1; any other value that is there, a number or not,
    // means manual mode.
    std::optional<bool> automatic;
    std::optional<std::string> startText;
    std::optional<std::string> endText;
};

SavedRange loadSavedRange(platform::SettingsStore& store);
void saveRange(platform::SettingsStore& store, bool automatic, const std::string& startText,
               const std::string& endText);

} // namespace trellion::scan
