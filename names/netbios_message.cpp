/*
 * Builds a NetBIOS node status request and takes the machine's name out of the response. The
 * reader walks the message front to back with a running offset: the header, any repeated
 * questions, the first answer record, then that record's table of fixed-size name entries. Lengths
 * are checked against the message before the bytes are read, because read16 checks nothing itself,
 * and a mismatch gives no name.
 */
#include "names/netbios_message.h"

#include "names/name_text.h"

namespace trellion::names {
namespace {

constexpr std::uint16_t TypeNodeStatus = 0x0021;
constexpr std::uint16_t ClassInternet = 0x0001;
constexpr std::size_t HeaderSize = 12;
constexpr std::size_t NameEntrySize = 18; // 15 name bytes, suffix, two flag bytes
constexpr std::uint16_t GroupFlag = 0x8000;

std::uint16_t read16(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

void put16(std::vector<std::uint8_t>& bytes, std::uint16_t value)
{
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

// Past an encoded name (labels, or a compression pointer); nothing when it runs out.
std::optional<std::size_t> skipName(std::span<const std::uint8_t> bytes, std::size_t at)
{
    while (at < bytes.size()) {
        const std::uint8_t length = bytes[at];
        if (length == 0) {
            return at + 1;
        }
        // The two top bits tell the kinds apart: 11 is a two-byte pointer, which ends the name
        // here without being followed; 00 is a label's length; 01 and 10 are refused.
        if ((length & 0xC0) == 0xC0) {
            return at + 2 <= bytes.size() ? std::optional(at + 2) : std::nullopt;
        }
        if ((length & 0xC0) != 0) {
            return std::nullopt;
        }
        // This may step past the end of the message; the loop's condition then ends the walk with
        // nothing.
        at += 1 + length;
    }
    return std::nullopt;
}

} // namespace

std::vector<std::uint8_t> buildNodeStatusRequest(std::uint16_t id)
{
    std::vector<std::uint8_t> bytes;
    put16(bytes, id);
    put16(bytes, 0x0000); // a query, opcode 0, no flags
    put16(bytes, 1);      // one question
    put16(bytes, 0);
    put16(bytes, 0);
    put16(bytes, 0);
    // "*" padded with zero bytes to 16, each half-byte written as 'A' + its value.
    bytes.push_back(32);
    const std::uint8_t name[16] = {'*'};
    // '*' is 0x2A and becomes "CK"; each of the 15 zero bytes becomes "AA". That makes the 32
    // letters announced by the length byte.
    for (const std::uint8_t byte : name) {
        bytes.push_back(static_cast<std::uint8_t>('A' + (byte >> 4)));
        bytes.push_back(static_cast<std::uint8_t>('A' + (byte & 0x0F)));
    }
    bytes.push_back(0);
    put16(bytes, TypeNodeStatus);
    put16(bytes, ClassInternet);
    return bytes;
}

std::optional<std::string> readNodeStatusName(std::span<const std::uint8_t> message,
                                              std::uint16_t id)
{
    if (message.size() < HeaderSize || read16(message, 0) != id) {
        return std::nullopt;
    }
    const std::uint16_t flags = read16(message, 2);
    const bool response = (flags & 0x8000) != 0;
    const int opcode = (flags >> 11) & 0x0F;
    const int rcode = flags & 0x000F;
    if (!response || opcode != 0 || rcode != 0 || read16(message, 6) < 1) {
        return std::nullopt;
    }
    std::size_t at = HeaderSize;
    for (std::uint16_t question = read16(message, 4); question > 0; --question) {
        const std::optional<std::size_t> end = skipName(message, at);
        if (!end || *end + 4 > message.size()) {
            return std::nullopt;
        }
        at = *end + 4;
    }
    const std::optional<std::size_t> nameEnd = skipName(message, at);
    // Ten fixed bytes follow the name: type (2), class (2), time to live (4) and data length (2),
    // hence the offsets 0, 2 and 8 below.
    if (!nameEnd || *nameEnd + 10 > message.size()) {
        return std::nullopt;
    }
    at = *nameEnd;
    const std::uint16_t type = read16(message, at);
    const std::uint16_t recordClass = read16(message, at + 2);
    const std::size_t dataLength = read16(message, at + 8);
    at += 10;
    if (type != TypeNodeStatus || recordClass != ClassInternet || dataLength < 1 ||
        at + dataLength > message.size()) {
        return std::nullopt;
    }
    const std::size_t count = message[at];
    // Three names need 1 + 3 * 18 = 55 bytes of data. More is accepted, since statistics follow
    // the names in the record.
    if (1 + count * NameEntrySize > dataLength) {
        return std::nullopt;
    }
    const std::span<const std::uint8_t> entries = message.subspan(at + 1, count * NameEntrySize);
    // The suffix is the outer loop, so a 0x00 name late in the table still wins over a 0x20 name
    // before it.
    for (const std::uint8_t suffix : {std::uint8_t{0x00}, std::uint8_t{0x20}}) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::span<const std::uint8_t> entry =
                entries.subspan(i * NameEntrySize, NameEntrySize);
            if (entry[15] != suffix || (read16(entry, 16) & GroupFlag) != 0) {
                continue;
            }
            std::string name(entry.begin(), entry.begin() + 15);
            // The set is given its length so that the zero byte belongs to it. For a name of
            // blanks only, npos + 1 wraps to 0, everything is erased and displayableName returns
            // nothing.
            name.erase(name.find_last_not_of(std::string(" \0", 2)) + 1);
            return displayableName(name);
        }
    }
    return std::nullopt;
}

} // namespace trellion::names
