#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace trellion::update {

// The version text is read through a window of this many characters after "<version>", and the
// window must also hold the start of the end tag, "</ve": longer versions are never seen.
inline constexpr std::size_t VersionWindow = 12;

// The version the document lists for this program: the text of the first "<version>" element
// after the first "Trellion". The document is read as a zero-terminated text, so a NUL byte ends
// it as far as the search goes. Nothing when the document lists no version that fits the window.
std::optional<std::string> listedVersion(const char* document);

// The listed version when it differs from ownVersion (letter case aside): any other text, older
// and empty ones included, is worth announcing. Nothing otherwise.
std::optional<std::string> newerVersionIn(const char* document, std::string_view ownVersion);

} // namespace trellion::update
