#include "scan/mac_address.h"

namespace trellion::scan {

std::string macToText(const MacAddress& mac)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string text;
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

} // namespace trellion::scan
