#include "devices/device_types.h"

#include <array>
#include <utility>

namespace trellion::devices {
namespace {

constexpr std::array<std::pair<EventKind, const char*>, 6> EventKeys{{
    {EventKind::New, "new"},
    {EventKind::Back, "back"},
    {EventKind::Gone, "gone"},
    {EventKind::AddressChanged, "address-changed"},
    {EventKind::MacChanged, "mac-changed"},
    {EventKind::GatewayChanged, "gateway-changed"},
}};

int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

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

std::optional<std::string> canonicalMac(const std::string& text)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string digits;
    char separator = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ':' || c == '-') {
            // Separators only between whole octets, and one kind of them.
            if (digits.size() % 2 != 0 || digits.empty() || (separator != 0 && c != separator)) {
                return std::nullopt;
            }
            separator = c;
            continue;
        }
        const int value = hexValue(c);
        if (value < 0) {
            return std::nullopt;
        }
        digits += Digits[value];
    }
    if (digits.size() != 12 || (separator != 0 && text.size() != 17)) {
        return std::nullopt;
    }
    std::string canonical;
    for (std::size_t i = 0; i < 12; i += 2) {
        if (i > 0) {
            canonical += '-';
        }
        canonical += digits.substr(i, 2);
    }
    return canonical;
}

bool isLocallyAdministered(const std::string& canonical)
{
    return canonical.size() >= 2 && (hexValue(canonical[1]) & 0x2) != 0;
}

std::string subnetOf(scan::Ipv4 address)
{
    return scan::ipv4ToText(address & 0xFFFFFF00u) + "/24";
}

} // namespace trellion::devices
