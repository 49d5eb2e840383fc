#pragma once

#include "arp/shared/arp_frame.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The pipe protocol between Trellion and trellion-arp-helper, the small program that holds
// CAP_NET_RAW and sends ARP requests on Trellion's behalf.
//
// Every message is a frame: u32 length (big-endian; counts the type byte and the payload),
// u8 type, payload. The helper speaks first with a hello; then Trellion either sends requests
// and the helper answers each one with a reply, in any order (the window's sweep of a /24), or
// sends one sweep and the helper runs it as the raw path's wide sweep does, reporting progress,
// then a reply for every host found, then the sweep's end.
//
//   hello    (helper)   magic "TRLA", u16 version, u8 status (HelperStatus)
//   request  (Trellion) u32 target address
//   stop     (Trellion) nothing: send no further ARP request, refuse new requests
//   reply    (helper)   u32 target address, u8 result (ReplyResult), 6 bytes MAC
//   sweep    (Trellion) u32 first, u32 last, u16 requests a second, u8 n, n bytes interface name
//   progress (helper)   u32 addresses asked, u32 hosts found, u32 milliseconds left
//   end      (helper)   u8 verdict (HelperSweepVerdict), u32 requests sent
//
// Anything else (unknown type, wrong payload size, a length above MaxHelperFrameLength) is
// a protocol error, after which the stream is not read any further.
namespace trellion::arp {

// 2: the sweep of a whole range (sweep, progress, end).
inline constexpr uint16_t HelperProtocolVersion = 2;
inline constexpr std::array<uint8_t, 4> HelperMagic{'T', 'R', 'L', 'A'};
// Larger than every valid frame, small enough that a wrong length is caught at once.
inline constexpr uint32_t MaxHelperFrameLength = 64;
// Requests one helper takes: a whole /24 and no more.
inline constexpr int HelperRequestLimit = 256;
// A helper ends this long after the last request it took (or after its hello, when it took
// none), and at the latest HelperLifetime after its hello, whatever its caller does: a
// sweep's requests all come within its first second, and its answers within ProbeWait.
inline constexpr std::chrono::milliseconds HelperLinger{5000};
inline constexpr std::chrono::milliseconds HelperLifetime{30000};

enum class HelperFrameType : uint8_t
{
    Hello = 1,
    Request = 2,
    Stop = 3,
    Reply = 4,
    Sweep = 5,
    Progress = 6,
    SweepEnd = 7,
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
    uint16_t version = HelperProtocolVersion;
    HelperStatus status = HelperStatus::Ready;
};

struct HelperReply
{
    uint32_t target = 0; // host order
    ReplyResult result = ReplyResult::NoAnswer;
    MacAddress mac{};
};

// Why a helper ran or refused a sweep (arp/helper/program/arp_helper_bounds.h judges it).
enum class HelperSweepVerdict : uint8_t
{
    Done = 0,            // ran to its end, or to a stop
    NotOnLink = 1,       // not all inside one on-link network of the named interface
    TooWide = 2,         // more addresses than one helper asks (HelperSweepMostAddresses)
    RateOutOfBounds = 3, // requests a second outside the bounds every sweep keeps
    AlreadyServing = 4,  // this helper took requests or a sweep already
};

struct HelperSweepRequest
{
    uint32_t first = 0; // host order
    uint32_t last = 0;
    uint16_t rate = 0; // requests a second
    std::string interfaceName;
};

struct HelperSweepProgress
{
    uint32_t asked = 0;
    uint32_t found = 0;
    uint32_t millisecondsLeft = 0;
};

struct HelperSweepEnd
{
    HelperSweepVerdict verdict = HelperSweepVerdict::Done;
    uint32_t requests = 0;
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
// The name is cut to the longest an interface name has (15 bytes).
std::vector<uint8_t> encodeHelperSweep(const HelperSweepRequest& sweep);
std::vector<uint8_t> encodeHelperProgress(const HelperSweepProgress& progress);
std::vector<uint8_t> encodeHelperSweepEnd(const HelperSweepEnd& end);

// Payload decoders: nothing unless the payload has exactly the right size and valid values.
// A hello with other magic is refused here; its version is left to the caller to judge.
std::optional<HelperHello> decodeHelperHello(std::span<const uint8_t> payload);
std::optional<uint32_t> decodeHelperRequest(std::span<const uint8_t> payload);
bool decodeHelperStop(std::span<const uint8_t> payload);
std::optional<HelperReply> decodeHelperReply(std::span<const uint8_t> payload);
// A sweep whose name is empty, longer than 15 bytes or holds anything but letters, digits and
// ".-_@:" is refused here; its range and rate are judged by the helper.
std::optional<HelperSweepRequest> decodeHelperSweep(std::span<const uint8_t> payload);
std::optional<HelperSweepProgress> decodeHelperProgress(std::span<const uint8_t> payload);
std::optional<HelperSweepEnd> decodeHelperSweepEnd(std::span<const uint8_t> payload);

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

} // namespace trellion::arp
