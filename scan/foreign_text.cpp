/*
 * Makes outside text fit to show by walking it one UTF-8 sequence at a time. shownText asks
 * decodeUtf8 for the step at each position, then isControlCode whether that code point must be
 * escaped, and copies the original bytes when it need not be.
 */
#include "scan/foreign_text.h"

#include <cstdio>

namespace trellion::scan {

bool isControlCode(char32_t code)
{
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || (code >= 0x202A && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069) || code == 0x200E || code == 0x200F ||
           code == 0x061C || code == 0x2028 || code == 0x2029;
}

std::optional<Utf8Step> decodeUtf8(std::string_view text, std::size_t at)
{
    if (at >= text.size()) {
        return std::nullopt;
    }
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        return Utf8Step{lead, 1};
    }
    std::size_t length = 0;
    char32_t code = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code = lead & 0x07;
    } else {
        // A stray continuation byte (0x80 to 0xBF), or 0xF8 and above, cannot start a sequence.
        return std::nullopt;
    }
    if (at + length > text.size()) {
        return std::nullopt;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80) {
            return std::nullopt;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x02 to 0x82 to 0x20AC.
        code = (code << 6) | (next & 0x3F);
    }
    // Indexed by length, so a code that would have fitted in fewer bytes is refused: C0 80 gives
    // 0, below the 0x80 that two bytes must reach.
    constexpr char32_t Smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < Smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return std::nullopt;
    }
    return Utf8Step{code, length};
}

std::string shownText(std::string_view text)
{
    std::string shown;
    shown.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::optional<Utf8Step> step = decodeUtf8(text, at);
        char escaped[16];
        if (!step) {
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(text[at]));
            shown += escaped;
            // Just one byte is passed over, so decoding resumes at the very next one: a cut E2 82
            // at the end comes out as \xE2\x82.
            ++at;
            continue;
        }
        if (isControlCode(step->code)) {
            if (step->code < 0x80) {
                std::snprintf(escaped, sizeof escaped, "\\x%02X",
                              static_cast<unsigned>(step->code));
            } else {
                std::snprintf(escaped, sizeof escaped, "\\u{%04X}",
                              static_cast<unsigned>(step->code));
            }
            shown += escaped;
        } else {
            shown.append(text.substr(at, step->length));
        }
        at += step->length;
    }
    return shown;
}

} // namespace trellion::scan
