/*
 * Turns event kinds, addresses and times into the texts the store and its reports use, and event
 * keys back into kinds.
 */
#include "devices/device_types.h"

#include <array>
#include <ctime>
#include <utility>

namespace trellion::devices {
namespace {

// Both lookups read this one table. Stored events are read back by these keys, so changing one
// would orphan the rows that hold it.
constexpr std::array<std::pair<EventKind, const char*>, 6> EventKeys{{
    {EventKind::New, "new"},
    {EventKind::Back, "back"},
    {EventKind::Gone, "gone"},
    {EventKind::AddressChanged, "address-changed"},
    {EventKind::MacChanged, "mac-changed"},
    {EventKind::GatewayChanged, "gateway-changed"},
}};

} // namespace

const char* eventKey(EventKind kind)
{
    for (const auto& [each, key] : EventKeys) {
        if (each == kind) {
            return key;
        }
    }
    return "";
}

std::optional<EventKind> eventKindNamed(const std::string& key)
{
    for (const auto& [each, name] : EventKeys) {
        if (key == name) {
            return each;
        }
    }
    return std::nullopt;
}

std::string subnetOf(scan::Ipv4 address)
{
    return scan::ipv4ToText(address & 0xFFFFFF00u) + "/24";
}

std::string utcText(Time time)
{
    const std::time_t seconds = static_cast<std::time_t>(time);
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    // A four-digit year takes 20 characters and the closing null.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

} // namespace trellion::devices
