/*
 * Finds the version text by plain substring search, without parsing XML, and compares it with the
 * program's own. Each search starts from the previous match, so a tag ahead of the product name is
 * not seen.
 */
#include "update/version_document.h"

#include "product_constants.h"

#include <algorithm>
#include <cstring>

namespace trellion::update {

namespace {

bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    const auto lower = [](char c) {
        return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    };
    return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

} // namespace

std::optional<std::string> listedVersion(const char* document)
{
    static constexpr char StartTag[] = "<version>";
    static constexpr char EndTagStart[] = "</ve";

    const char* name = std::strstr(document, ProductName);
    if (name == nullptr) {
        return std::nullopt;
    }
    const char* tag = std::strstr(name, StartTag);
    if (tag == nullptr) {
        return std::nullopt;
    }
    const char* text = tag + std::strlen(StartTag);
    // strnlen stops at the terminator, so a document ending inside the window is not read past its
    // end. Of 12 characters "</ve" takes 4, which leaves 8: "10.2.345" is found, "10.2.3456" is
    // not.
    const std::string_view window(text, strnlen(text, VersionWindow));
    const std::size_t end = window.find(EndTagStart);
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(window.substr(0, end));
}

std::optional<std::string> newerVersionIn(const char* document, std::string_view ownVersion)
{
    std::optional<std::string> listed = listedVersion(document);
    if (!listed || equalIgnoringCase(*listed, ownVersion)) {
        return std::nullopt;
    }
    return listed;
}

} // namespace trellion::update
