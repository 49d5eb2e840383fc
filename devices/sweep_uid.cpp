/*
 * Fills 16 bytes from getrandom, takes what is still lacking from std::random_device, and spells
 * the result as hex digits.
 */
#include "devices/sweep_uid.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <random>
#include <sys/random.h>

namespace trellion::devices {

std::string newSweepUid()
{
    std::array<std::uint8_t, 16> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // A call may deliver fewer bytes than asked, so the next one asks for the rest; one
        // interrupted by a signal (EINTR) is simply repeated.
        const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
        } else if (got < 0 && errno != EINTR) {
            break;
        }
    }
    if (filled < bytes.size()) {
        // getrandom is missing (a kernel before 3.17): the C++ library's device, which reads
        // the same pool through /dev/urandom.
        std::random_device device;
        for (std::size_t i = filled; i < bytes.size(); ++i) {
            bytes[i] = static_cast<std::uint8_t>(device());
        }
    }
    static constexpr char Hex[] = "0123456789abcdef";
    std::string uid;
    uid.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        // The high half comes first: the byte 0xA7 becomes "a7".
        uid += Hex[byte >> 4];
        uid += Hex[byte & 0x0F];
    }
    return uid;
}

} // namespace trellion::devices
