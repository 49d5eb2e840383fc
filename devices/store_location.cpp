#include "devices/store_location.h"

namespace trellion::devices {

LocationForm locationFormOf(std::string_view location)
{
    // libpq's own URI prefixes, as it spells them.
    if (location.starts_with("postgresql://") || location.starts_with("postgres://")) {
        return LocationForm::Uri;
    }
    // A connection string begins with a keyword and "=" (spaces around it allowed); a path
    // begins with anything else, or has a character no keyword has before its first "=".
    std::size_t at = location.find_first_not_of(" \t\n\r\f\v");
    const std::size_t start = at;
    while (at < location.size() &&
           ((location[at] >= 'a' && location[at] <= 'z') ||
            (location[at] >= 'A' && location[at] <= 'Z') ||
            (location[at] >= '0' && location[at] <= '9') || location[at] == '_')) {
        ++at;
    }
    if (at == start || start == std::string_view::npos) {
        return LocationForm::File;
    }
    at = location.find_first_not_of(" \t\n\r\f\v", at);
    return at != std::string_view::npos && location[at] == '=' ? LocationForm::Keywords
                                                               : LocationForm::File;
}

} // namespace trellion::devices
