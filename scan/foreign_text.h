#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Text this program did not write itself (a name from the network, a vendor from a registry
// file, anything read from a previous sweep's file) may hold code points that a terminal, a
// spreadsheet or a text viewer takes as commands or uses to reorder what is shown. One rule
// says which they are, and one function makes such text safe to show.
namespace trellion::scan {

// C0 controls, DEL, C1 controls, Unicode's bidirectional formatting controls (U+202A to
// U+202E, U+2066 to U+2069), its invisible direction marks (U+200E, U+200F, U+061C) and its
// line and paragraph separators (U+2028, U+2029). The terminal formats and the notification
// texts both take this one list.
bool isControlCode(char32_t code);

struct Utf8Step
{
    char32_t code = 0;
    std::size_t length = 0;
};

// The code point whose UTF-8 sequence starts at text[at], and its length in bytes; nothing for
// a sequence that is cut, overlong, a surrogate or beyond U+10FFFF.
std::optional<Utf8Step> decodeUtf8(std::string_view text, std::size_t at);

// text as it may be shown: every control code written as \xNN (below U+0080) or \u{XXXX},
// every byte of a broken UTF-8 sequence as \xNN, everything else as it was.
std::string shownText(std::string_view text);

} // namespace trellion::scan
