/*
 * Turns the helper protocol's messages into bytes and back, and cuts a byte stream into frames. A
 * frame is a four-byte big-endian length, a type byte and a payload, where the length counts the
 * type and the payload but not itself. The encoders build a payload and wrap it with frame; on the
 * other side HelperFrameReader collects bytes and yields whole frames, whose payloads go to the
 * decoder for their type. Decoders check the size before they read and return nothing for a
 * malformed payload, so each layout must be changed in its encoder and decoder together.
 */
#include "arp/helper/arp_helper_protocol.h"

#include <algorithm>

namespace trellion::arp {
namespace {

constexpr std::size_t HeaderSize = 5; // length + type

void putU32(std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back(static_cast<uint8_t>(value >> 24));
    out.push_back(static_cast<uint8_t>(value >> 16));
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

// The caller must have made sure of four bytes. Each is widened before its shift, because a byte
// of 0x80 or more moved up by 24 would not fit a signed int.
uint32_t getU32(std::span<const uint8_t> bytes)
{
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
           uint32_t{bytes[3]};
}

std::vector<uint8_t> frame(HelperFrameType type, std::span<const uint8_t> payload)
{
    std::vector<uint8_t> out;
    out.reserve(HeaderSize + payload.size());
    putU32(out, static_cast<uint32_t>(payload.size() + 1));
    out.push_back(static_cast<uint8_t>(type));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// This range test relies on Hello and SweepEnd being the lowest and highest type values with no
// gaps between them; a type added outside that range would be refused as broken framing.
bool knownType(uint8_t type)
{
    return type >= static_cast<uint8_t>(HelperFrameType::Hello) &&
           type <= static_cast<uint8_t>(HelperFrameType::SweepEnd);
}

uint16_t getU16(std::span<const uint8_t> bytes)
{
    return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

constexpr std::size_t LongestInterfaceName = 15; // IFNAMSIZ less its terminator

// The ranges are spelled out so that the locale has no say. Spaces, slashes, control characters
// and zero bytes are all refused in a name that comes off the wire.
bool nameCharacter(uint8_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_' || c == '@' || c == ':';
}

} // namespace

std::vector<uint8_t> encodeHelperHello(const HelperHello& hello)
{
    std::vector<uint8_t> payload(HelperMagic.begin(), HelperMagic.end());
    payload.push_back(static_cast<uint8_t>(hello.version >> 8));
    payload.push_back(static_cast<uint8_t>(hello.version));
    payload.push_back(static_cast<uint8_t>(hello.status));
    return frame(HelperFrameType::Hello, payload);
}

std::vector<uint8_t> encodeHelperRequest(uint32_t target)
{
    std::vector<uint8_t> payload;
    putU32(payload, target);
    return frame(HelperFrameType::Request, payload);
}

std::vector<uint8_t> encodeHelperStop()
{
    return frame(HelperFrameType::Stop, {});
}

// The payload is 11 bytes: target, result and a six-byte MAC. The MAC is written even without an
// answer and must then be all zeros, or decodeHelperReply refuses it.
std::vector<uint8_t> encodeHelperReply(const HelperReply& reply)
{
    std::vector<uint8_t> payload;
    putU32(payload, reply.target);
    payload.push_back(static_cast<uint8_t>(reply.result));
    payload.insert(payload.end(), reply.mac.begin(), reply.mac.end());
    return frame(HelperFrameType::Reply, payload);
}

// Payload layout: first at 0, last at 4, rate at 8, name length at 10 and the name from 11, so
// "eth0" makes 15 bytes. An overlong name is cut without notice, and an empty one is encoded but
// refused by the decoder.
std::vector<uint8_t> encodeHelperSweep(const HelperSweepRequest& sweep)
{
    std::vector<uint8_t> payload;
    putU32(payload, sweep.first);
    putU32(payload, sweep.last);
    payload.push_back(static_cast<uint8_t>(sweep.rate >> 8));
    payload.push_back(static_cast<uint8_t>(sweep.rate));
    const std::size_t length = std::min(sweep.interfaceName.size(), LongestInterfaceName);
    payload.push_back(static_cast<uint8_t>(length));
    payload.insert(payload.end(), sweep.interfaceName.begin(),
                   sweep.interfaceName.begin() + static_cast<std::ptrdiff_t>(length));
    return frame(HelperFrameType::Sweep, payload);
}

std::vector<uint8_t> encodeHelperProgress(const HelperSweepProgress& progress)
{
    std::vector<uint8_t> payload;
    putU32(payload, progress.asked);
    putU32(payload, progress.found);
    putU32(payload, progress.millisecondsLeft);
    return frame(HelperFrameType::Progress, payload);
}

std::vector<uint8_t> encodeHelperSweepEnd(const HelperSweepEnd& end)
{
    std::vector<uint8_t> payload{static_cast<uint8_t>(end.verdict)};
    putU32(payload, end.requests);
    return frame(HelperFrameType::SweepEnd, payload);
}

std::optional<HelperSweepRequest> decodeHelperSweep(std::span<const uint8_t> payload)
{
    // Eleven fixed bytes and at least one character of name; this also makes reading the length at
    // index 10 valid.
    if (payload.size() < 12) {
        return std::nullopt;
    }
    const std::size_t length = payload[10];
    // The stated length must account for the payload exactly, so neither a short name nor trailing
    // bytes get through. The numbers before the name are passed on without a range check.
    if (length == 0 || length > LongestInterfaceName || payload.size() != 11 + length ||
        !std::all_of(payload.begin() + 11, payload.end(), nameCharacter)) {
        return std::nullopt;
    }
    return HelperSweepRequest{getU32(payload), getU32(payload.subspan(4)),
                              getU16(payload.subspan(8)),
                              std::string(payload.begin() + 11, payload.end())};
}

std::optional<HelperSweepProgress> decodeHelperProgress(std::span<const uint8_t> payload)
{
    if (payload.size() != 12) {
        return std::nullopt;
    }
    return HelperSweepProgress{getU32(payload), getU32(payload.subspan(4)),
                               getU32(payload.subspan(8))};
}

std::optional<HelperSweepEnd> decodeHelperSweepEnd(std::span<const uint8_t> payload)
{
    // The verdict is compared with the last enumerator before the cast, so a verdict added after
    // AlreadyServing needs this bound moved.
    if (payload.size() != 5 ||
        payload[0] > static_cast<uint8_t>(HelperSweepVerdict::AlreadyServing)) {
        return std::nullopt;
    }
    return HelperSweepEnd{static_cast<HelperSweepVerdict>(payload[0]), getU32(payload.subspan(1))};
}

std::optional<HelperHello> decodeHelperHello(std::span<const uint8_t> payload)
{
    if (payload.size() != 7 ||
        !std::equal(HelperMagic.begin(), HelperMagic.end(), payload.begin())) {
        return std::nullopt;
    }
    const uint8_t status = payload[6];
    if (status > static_cast<uint8_t>(HelperStatus::Busy)) {
        return std::nullopt;
    }
    // The version is handed on without judgement, as HelperChild compares it; bytes 1 and 2 give
    // 258.
    return HelperHello{static_cast<uint16_t>((payload[4] << 8) | payload[5]),
                       static_cast<HelperStatus>(status)};
}

std::optional<uint32_t> decodeHelperRequest(std::span<const uint8_t> payload)
{
    if (payload.size() != 4) {
        return std::nullopt;
    }
    return getU32(payload);
}

bool decodeHelperStop(std::span<const uint8_t> payload)
{
    return payload.empty();
}

std::optional<HelperReply> decodeHelperReply(std::span<const uint8_t> payload)
{
    if (payload.size() != 11) {
        return std::nullopt;
    }
    const uint8_t result = payload[4];
    if (result > static_cast<uint8_t>(ReplyResult::Refused)) {
        return std::nullopt;
    }
    HelperReply reply{getU32(payload), static_cast<ReplyResult>(result), {}};
    std::copy(payload.begin() + 5, payload.end(), reply.mac.begin());
    // An answer carries a real station address; anything else carries none.
    if (reply.result == ReplyResult::Answered ? !isUnicastMac(reply.mac)
                                              : reply.mac != MacAddress{}) {
        return std::nullopt;
    }
    return reply;
}

void HelperFrameReader::feed(std::span<const uint8_t> bytes)
{
    // After a framing error nothing more is stored, so a peer that keeps sending cannot make the
    // buffer grow.
    if (!m_failed) {
        m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
    }
}

// Nothing can mean that more bytes are needed or that the stream is broken, and only failed()
// tells the two apart. Callers should call this until it returns nothing, since one feed may
// complete several frames.
std::optional<HelperFrame> HelperFrameReader::next()
{
    if (m_failed || m_buffer.size() < HeaderSize) {
        return std::nullopt;
    }
    const uint32_t length = getU32(m_buffer);
    // The header is judged before the body has arrived, so an oversized length is refused at once
    // and not waited for. The failure is final, because with a wrong length there is no telling
    // where the next frame starts.
    if (length == 0 || length > MaxHelperFrameLength || !knownType(m_buffer[4])) {
        m_failed = true;
        m_buffer.clear();
        return std::nullopt;
    }
    // The length field does not count its own four bytes: a length of 5 needs 9 bytes in the
    // buffer.
    if (m_buffer.size() < 4 + std::size_t{length}) {
        return std::nullopt;
    }
    // The payload runs from index 5 up to 4 + length, which is length - 1 bytes, and none for a
    // length of 1. It is copied out before the erase below, which leaves the start of the next
    // frame at the front.
    HelperFrame result{
        static_cast<HelperFrameType>(m_buffer[4]),
        std::vector<uint8_t>(m_buffer.begin() + HeaderSize, m_buffer.begin() + 4 + length)};
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + 4 + length);
    return result;
}

} // namespace trellion::arp
