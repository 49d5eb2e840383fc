/*
 * Converts between dotted text and host-order numbers; inet_addr and inet_pton give network order,
 * hence the ntohl.
 */
#include "scan/ipv4.h"

#include <arpa/inet.h>
#include <cstdio>

namespace trellion::scan {

Ipv4 ipv4FromText(const std::string& text)
{
    // inet_addr answers INADDR_NONE (all ones) for anything it cannot read.
    return ntohl(::inet_addr(text.c_str()));
}

std::optional<Ipv4> parseIpv4(std::string_view text)
{
    // inet_pton needs a terminating null, which a string_view does not promise.
    const std::string terminated(text);
    in_addr address{};
    if (::inet_pton(AF_INET, terminated.c_str(), &address) != 1) {
        return std::nullopt;
    }
    return ntohl(address.s_addr);
}

std::string ipv4ToText(Ipv4 address)
{
    char text[32];
    // Shifts pick the octets: 0xC0A80001 gives 192, 168, 0 and 1.
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", static_cast<int>(address >> 24),
                  static_cast<int>((address >> 16) & 0xFF), static_cast<int>((address >> 8) & 0xFF),
                  static_cast<int>(address & 0xFF));
    return text;
}

} // namespace trellion::scan
