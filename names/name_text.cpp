#include "names/name_text.h"

#include "scan/foreign_text.h"

namespace trellion::names {

std::optional<std::string> displayableName(std::string_view text)
{
    if (text.empty() || text.size() > 255) {
        return std::nullopt;
    }
    std::size_t at = 0;
    while (at < text.size()) {
        const std::optional<scan::Utf8Step> step = scan::decodeUtf8(text, at);
        if (!step || scan::isControlCode(step->code)) {
            return std::nullopt;
        }
        at += step->length;
    }
    return std::string(text);
}

std::optional<std::string> displayableDnsName(std::string_view text)
{
    // The root's dot ends a fully qualified name; it is not shown. Only one: "a.." is no name.
    if (!text.empty() && text.back() == '.') {
        text.remove_suffix(1);
    }
    if (text.empty() || text.back() == '.') {
        return std::nullopt;
    }
    return displayableName(text);
}

} // namespace trellion::names
