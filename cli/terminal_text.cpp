/*
 * Filters text for a terminal: it is walked one UTF-8 sequence at a time, and whatever does not
 * decode or could steer the display comes out as U+FFFD.
 */
#include "cli/terminal_text.h"

namespace trellion::cli {
namespace {

constexpr char Replacement[] = "\xEF\xBF\xBD";

// The length of the UTF-8 sequence at text[i] and its code point; 0 when it is not one.
std::size_t decode(std::string_view text, std::size_t i, char32_t& point)
{
    const auto byte = static_cast<unsigned char>(text[i]);
    std::size_t length = byte < 0x80           ? 1
                         : (byte >> 5) == 0x6  ? 2
                         : (byte >> 4) == 0xE  ? 3
                         : (byte >> 3) == 0x1E ? 4
                                               : 0;
    if (length == 0 || i + length > text.size()) {
        return 0;
    }
    // The mask keeps the payload bits of the first byte: 0x1F, 0x0F or 0x07 for lengths 2 to 4. C3
    // A9 gives 3, and then (3 << 6) | 0x29 = 0xE9.
    point = length == 1 ? byte : byte & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        point = (point << 6) | (next & 0x3F);
    }
    static constexpr char32_t Smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // Overlong forms end here: C0 80 decodes to 0, below the 0x80 that two bytes must reach.
    if (point < Smallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
        return 0;
    }
    return length;
}

bool unsafe(char32_t point)
{
    // Newline and tab lie below 0x20, so they are replaced too.
    return point < 0x20 || (point >= 0x7F && point <= 0x9F) ||
           (point >= 0x202A && point <= 0x202E) || (point >= 0x2066 && point <= 0x2069) ||
           point == 0x200E || point == 0x200F || point == 0x061C;
}

} // namespace

std::string terminalSafe(std::string_view text)
{
    std::string safe;
    safe.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t point = 0;
        const std::size_t length = decode(text, i, point);
        if (length == 0) {
            safe += Replacement;
            // Only one byte is skipped, so a sequence broken off does not swallow the good
            // character after it.
            ++i;
            continue;
        }
        if (unsafe(point)) {
            safe += Replacement;
        } else {
            safe.append(text.substr(i, length));
        }
        i += length;
    }
    return safe;
}

} // namespace trellion::cli
