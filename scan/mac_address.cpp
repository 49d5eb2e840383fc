/*
 * Turns six address bytes into text and back. parseMac settles the layout from the length of the
 * text alone, then walks the pairs with one stride, using hexDigit's -1 to refuse a character that
 * is not a hex digit.
 */
#include "scan/mac_address.h"

namespace trellion::scan {
namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

std::string macToText(const MacAddress& mac)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string text;
    // Six pairs and five separators.
    text.reserve(17);
    for (std::size_t i = 0; i < mac.size(); ++i) {
        if (i > 0) {
            text += '-';
        }
        text += Digits[mac[i] >> 4];
        text += Digits[mac[i] & 0x0F];
    }
    return text;
}

std::optional<MacAddress> parseMac(std::string_view text)
{
    // A pair every 2 characters, or every 3 with one separator after each but the last.
    const std::size_t stride = text.size() == 12 ? 2 : text.size() == 17 ? 3 : 0;
    if (stride == 0) {
        return std::nullopt;
    }
    // The first separator sets the one that the others must match, so mixing '-' and ':' is
    // refused.
    const char separator = stride == 3 ? text[2] : 0;
    if (stride == 3 && separator != '-' && separator != ':') {
        return std::nullopt;
    }
    MacAddress mac{};
    for (std::size_t i = 0; i < mac.size(); ++i) {
        // Pair 2 starts at 4 without separators and at 6 with them, where text[5] is the separator
        // before it.
        const std::size_t at = i * stride;
        if (stride == 3 && i > 0 && text[at - 1] != separator) {
            return std::nullopt;
        }
        const int high = hexDigit(text[at]);
        const int low = hexDigit(text[at + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        mac[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return mac;
}

} // namespace trellion::scan
