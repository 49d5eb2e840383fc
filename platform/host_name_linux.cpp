/*
 * Asks the system for the machine's host name through gethostname, behind one shared
 * HostNameSource.
 */
#include "platform/adapters.h"

#include <array>
#include <unistd.h>

namespace trellion::platform {
namespace {

class SystemHostNameSource final : public HostNameSource
{
public:
    std::optional<std::string> hostName() override
    {
        std::array<char, 500> buffer{};
        // The last byte is held back and stays zero, so even a truncated name ends inside the
        // buffer.
        if (::gethostname(buffer.data(), buffer.size() - 1) != 0) {
            return std::nullopt;
        }
        return std::string(buffer.data());
    }
};

} // namespace

HostNameSource& systemHostNameSource()
{
    static SystemHostNameSource source;
    return source;
}

} // namespace trellion::platform
