/*
 * Turns dotted IPv4 text into a socket address and asks the system resolver, through getnameinfo,
 * for the name behind it.
 */
#include "platform/name_lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <vector>

namespace trellion::platform {
namespace {

class GetNameInfoLookup final : public NameLookup
{
public:
    std::optional<std::string> reverseLookup(const std::string& address) override
    {
        sockaddr_in socketAddress{};
        socketAddress.sin_family = AF_INET;
        socketAddress.sin_port = 0;
        // Only 1 means valid dotted text; an empty string gives 0 and ends here without a lookup.
        if (::inet_pton(AF_INET, address.c_str(), &socketAddress.sin_addr) != 1) {
            return std::nullopt;
        }
        std::vector<char> name(1000, '\0');
        // NI_NAMEREQD makes an address without a name fail instead of coming back as its own
        // digits.
        if (::getnameinfo(reinterpret_cast<const sockaddr*>(&socketAddress), sizeof socketAddress,
                          name.data(), static_cast<socklen_t>(name.size()), nullptr, 0,
                          NI_NAMEREQD) != 0) {
            return std::nullopt;
        }
        return std::string(name.data());
    }
};

} // namespace

NameLookup& systemNameLookup()
{
    static GetNameInfoLookup lookup;
    return lookup;
}

} // namespace trellion::platform
