#pragma once

#include "arp/arp_frame.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The pipe protocol between Trellion and trellion-arp-helper, the small program that holds
// CAP_NET_RAW and sends ARP requests on Trellion's behalf.
//
// Every message is a frame: u32 length (big-endian; counts the type byte and the payload),
// u8 type, payload. The helper speaks first with a hello; then Trellion sends requests and
// the helper answers each one with a reply, in any order.
//
//   hello   (helper)   magic "TRLA", u16 version, u8 status (HelperStatus)
//   request (Trellion) u32 target address
//   stop    (Trellion) nothing: send no further ARP request, refuse new requests
//   reply   (helper)   u32 target address, u8 result (ReplyResult), 6 bytes MAC
//
// Anything else (unknown type, wrong payload size, a length above kMaxHelperFrameLength) is
// a protocol error, after which the stream is not read any further.
namespace trellion::platform {

inline constexpr uint16_t kHelperProtocolVersion = 1;
inline constexpr std::array<uint8_t, 4> kHelperMagic{'T', 'R', 'L', 'A'};
// Larger than every valid frame, small enough that a wrong length is caught at once.
inline constexpr uint32_t kMaxHelperFrameLength = 64;
// Requests one helper takes: a whole /24 and no more.
inline constexpr int kHelperRequestLimit = 256;
// A helper ends this long after the last request it took (or after its hello, when it took
// none), and at the latest kHelperLifetime after its hello, whatever its caller does: a
// sweep's requests all come within its first second, and its answers within kRawWait.
inline constexpr std::chrono::milliseconds kHelperLinger{5000};
inline constexpr std::chrono::milliseconds kHelperLifetime{30000};

enum class HelperFrameType : uint8_t
{
    Hello = 1,
    Request = 2,
    Stop = 3,
    Reply = 4,
};

enum class HelperStatus : uint8_t
{
    Ready = 0,         // holds its packet socket and nothing else
    NotPrivileged = 1, // could not open a packet socket: Trellion uses the kernel path
    Busy = 2,          // as many helpers serve already as may (HelperSlots): the kernel path
};

enum class ReplyResult : uint8_t
{
    NoAnswer = 0, // asked, nobody answered in time (or not on a local subnet)
    Answered = 1,
    Refused = 2, // not asked at all: outside the helper's sweep (HelperSweep), or after stop
};

struct HelperHello
{
    uint16_t version = kHelperProtocolVersion;
    HelperStatus status = HelperStatus::Ready;
};

struct HelperReply
{
    uint32_t target = 0; // host order
    ReplyResult result = ReplyResult::NoAnswer;
    MacAddress mac{};
};

struct HelperFrame
{
    HelperFrameType type = HelperFrameType::Stop;
    std::vector<uint8_t> payload;
};

std::vector<uint8_t> encodeHelperHello(const HelperHello& hello);
std::vector<uint8_t> encodeHelperRequest(uint32_t target);
std::vector<uint8_t> encodeHelperStop();
std::vector<uint8_t> encodeHelperReply(const HelperReply& reply);

// Payload decoders: nothing unless the payload has exactly the right size and valid values.
// A hello with other magic is refused here; its version is left to the caller to judge.
std::optional<HelperHello> decodeHelperHello(std::span<const uint8_t> payload);
std::optional<uint32_t> decodeHelperRequest(std::span<const uint8_t> payload);
bool decodeHelperStop(std::span<const uint8_t> payload);
std::optional<HelperReply> decodeHelperReply(std::span<const uint8_t> payload);

// Cuts a byte stream into frames. Feed it what arrives, then take frames until none is
// complete. After a protocol error (length 0 or above the limit, unknown type) it stays
// failed and gives nothing more.
class HelperFrameReader
{
public:
    void feed(std::span<const uint8_t> bytes);
    std::optional<HelperFrame> next();
    bool failed() const { return m_failed; }

private:
    std::vector<uint8_t> m_buffer;
    bool m_failed = false;
};

} // namespace trellion::platform
