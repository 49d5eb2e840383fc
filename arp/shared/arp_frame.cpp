/*
 * Turns ARP frames into bytes and back, builds requests and replies, and decides whether a frame
 * answers a question. encodeArpFrame and decodeArpFrame walk the fields in the same order through
 * Writer and Reader, so a change to one order needs the same change in the other. Decoding checks
 * only length and EtherType; the ARP fields are judged later, by answersQuestion.
 */
#include "arp/shared/arp_frame.h"

#include <algorithm>

namespace trellion::arp {
namespace {

// Appends to a vector it does not own, multi-byte values high byte first: u16(0x0806) adds 0x08,
// then 0x06.
class Writer
{
public:
    explicit Writer(std::vector<uint8_t>& out) : m_out(out) {}
    void mac(const MacAddress& value) { m_out.insert(m_out.end(), value.begin(), value.end()); }
    void u8(uint8_t value) { m_out.push_back(value); }
    void u16(uint16_t value)
    {
        m_out.push_back(static_cast<uint8_t>(value >> 8));
        m_out.push_back(static_cast<uint8_t>(value));
    }
    void u32(uint32_t value)
    {
        u16(static_cast<uint16_t>(value >> 16));
        u16(static_cast<uint16_t>(value));
    }

private:
    std::vector<uint8_t>& m_out;
};

// Consumes the bytes from the front, m_at being the next one to read. It checks no bounds, so the
// caller must first make sure that all the bytes it will read are there.
class Reader
{
public:
    explicit Reader(std::span<const uint8_t> in) : m_in(in) {}
    MacAddress mac()
    {
        MacAddress value{};
        std::copy_n(m_in.begin() + static_cast<std::ptrdiff_t>(m_at), value.size(), value.begin());
        m_at += value.size();
        return value;
    }
    uint8_t u8() { return m_in[m_at++]; }
    uint16_t u16()
    {
        // Read in a statement of its own, because C++ does not fix which operand of | is evaluated
        // first and the two bytes could be swapped.
        const auto high = static_cast<uint16_t>(u8() << 8);
        return static_cast<uint16_t>(high | u8());
    }
    uint32_t u32()
    {
        const uint32_t high = u16();
        return (high << 16) | u16();
    }

private:
    std::span<const uint8_t> m_in;
    std::size_t m_at = 0;
};

} // namespace

std::vector<uint8_t> encodeArpFrame(const ArpFrame& frame)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(ArpFrameSize);
    Writer out(bytes);
    out.mac(frame.destination);
    out.mac(frame.source);
    out.u16(frame.etherType);
    out.u16(frame.hardwareType);
    out.u16(frame.protocolType);
    out.u8(frame.hardwareLength);
    out.u8(frame.protocolLength);
    out.u16(frame.operation);
    out.mac(frame.senderMac);
    out.u32(frame.senderIp);
    out.mac(frame.targetMac);
    out.u32(frame.targetIp);
    return bytes;
}

std::optional<ArpFrame> decodeArpFrame(std::span<const uint8_t> bytes)
{
    // This one check covers all the reads below, which take exactly ArpFrameSize bytes: 14 of
    // Ethernet header and 28 of ARP body.
    if (bytes.size() < ArpFrameSize) {
        return std::nullopt;
    }
    Reader in(bytes);
    ArpFrame frame;
    frame.destination = in.mac();
    frame.source = in.mac();
    frame.etherType = in.u16();
    if (frame.etherType != EtherTypeArp) {
        return std::nullopt;
    }
    frame.hardwareType = in.u16();
    frame.protocolType = in.u16();
    frame.hardwareLength = in.u8();
    frame.protocolLength = in.u8();
    frame.operation = in.u16();
    frame.senderMac = in.mac();
    frame.senderIp = in.u32();
    frame.targetMac = in.mac();
    frame.targetIp = in.u32();
    return frame;
}

ArpFrame makeArpRequest(const MacAddress& ourMac, uint32_t ourIp, uint32_t targetIp)
{
    ArpFrame frame;
    frame.destination = BroadcastMac;
    frame.source = ourMac;
    frame.operation = ArpOpRequest;
    frame.senderMac = ourMac;
    frame.senderIp = ourIp;
    // The target's MAC is what the request asks for, so the field stays zero.
    frame.targetMac = MacAddress{};
    frame.targetIp = targetIp;
    return frame;
}

// Swaps the roles of the request: the address asked for becomes the sender, now with ownerMac, and
// the asker becomes the target and the Ethernet destination.
ArpFrame makeArpReply(const ArpFrame& request, const MacAddress& ownerMac)
{
    ArpFrame frame;
    frame.destination = request.senderMac;
    frame.source = ownerMac;
    frame.operation = ArpOpReply;
    frame.senderMac = ownerMac;
    frame.senderIp = request.targetIp;
    frame.targetMac = request.senderMac;
    frame.targetIp = request.senderIp;
    return frame;
}

bool isUnicastMac(const MacAddress& mac)
{
    const bool allZero = std::all_of(mac.begin(), mac.end(), [](uint8_t b) { return b == 0; });
    // The lowest bit of the first byte marks a group address: 0x02 passes, while 0x01 and the 0xff
    // of broadcast fail.
    return !allZero && (mac[0] & 0x01) == 0;
}

bool answersQuestion(const ArpFrame& frame, const ArpQuestion& question)
{
    return frame.etherType == EtherTypeArp && frame.hardwareType == ArpHardwareEthernet &&
           frame.protocolType == EtherTypeIpv4 && frame.hardwareLength == 6 &&
           frame.protocolLength == 4 && frame.operation == ArpOpReply &&
           frame.senderIp == question.targetIp && isUnicastMac(frame.senderMac) &&
           frame.targetIp == question.ourIp && frame.targetMac == question.ourMac &&
           frame.destination == question.ourMac;
}

} // namespace trellion::arp
