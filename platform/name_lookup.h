#pragma once

#include <optional>
#include <string>

namespace trellion::platform {

// Reverse name lookup of a dotted IPv4 text; only a real name counts, never the number.
class NameLookup
{
public:
    virtual ~NameLookup() = default;
    virtual std::optional<std::string> reverseLookup(const std::string& address) = 0;
};

NameLookup& systemNameLookup();

} // namespace trellion::platform
