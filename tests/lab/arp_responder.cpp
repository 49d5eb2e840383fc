// A user-space ARP responder for the lab: answers requests for one address the way odd real
// hosts do (late, only when asked twice, with two MACs, or never properly). Runs in a host
// namespace whose kernel ARP is off, until it is killed.
//
//   trellion_arp_responder --interface IFACE --ip IP --mode MODE [--mac MAC]
//   trellion_arp_responder --interface IFACE --spread NETWORK/BITS --count N --list FILE
//
// Modes:
//   normal     answers every request at once
//   late300    answers every request 300 ms late
//   second     answers only the second request from an asker within SecondWindow (3 s)
//   twomacs    answers every request twice, first with MAC, then with a second MAC
//   malformed  never answers properly: for every request it sends broken replies (bad
//              lengths, types, operation, truncated, VLAN-tagged, multicast or zero sender
//              MAC), replies meant for another machine or broadcast, gratuitous requests and
//              replies; and, unasked, gratuitous replies for its address and two other lab
//              addresses every second. None of these is a reply a correct ARP implementation
//              may take as the answer to its own request.
//
// --spread answers, from this one process, for N addresses spread evenly over the network
// (N at most a quarter of it), each with the MAC made from its address (02:00 and the four
// octets): of every 100, one answers 300 ms late (late300) and one only a repeated request
// (second); the rest answer at once. FILE gets one line per address: "IP MAC MODE". The
// network's .1 to .31 are left out, for the lab's own machines.
#include "arp/arp_frame.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <map>
#include <net/if.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using namespace trellion::arp;

namespace {

constexpr auto LateDelay = 300ms;
constexpr auto SecondWindow = 3s;
constexpr auto UnaskedPeriod = 1s;
constexpr MacAddress StrangerMac{0x02, 0x00, 0x5e, 0x00, 0x00, 0xfe};

enum class Mode
{
    Normal,
    Late300,
    Second,
    TwoMacs,
    Malformed,
};

struct Options
{
    std::string interfaceName;
    uint32_t ip = 0;
    Mode mode = Mode::Normal;
    std::optional<MacAddress> mac;
    // --spread: the addresses answered for and how each answers.
    std::unordered_map<uint32_t, Mode> spread;
};

MacAddress macOfAddress(uint32_t ip)
{
    return {0x02, 0x00, uint8_t(ip >> 24), uint8_t(ip >> 16), uint8_t(ip >> 8), uint8_t(ip)};
}

// count addresses over network/bits: evenly spaced from .32 on, so that every part of the
// network holds some.
bool makeSpread(uint32_t network, int bits, long count, const std::string& listPath,
                std::unordered_map<uint32_t, Mode>& spread)
{
    if (bits < 8 || bits > 24 || count < 1) {
        return false;
    }
    const uint32_t size = 1u << (32 - bits);
    const uint32_t usable = size - 32 - 1; // .0 to .31 and the broadcast left out
    if (count > long(size / 4)) {
        return false;
    }
    std::ofstream list(listPath);
    for (long i = 0; i < count; ++i) {
        const uint32_t ip = (network & ~(size - 1)) + 32 + uint32_t(uint64_t(i) * usable / count);
        const Mode mode = i % 100 == 37   ? Mode::Late300
                          : i % 100 == 73 ? Mode::Second
                                          : Mode::Normal;
        spread.emplace(ip, mode);
        const MacAddress mac = macOfAddress(ip);
        char line[80];
        std::snprintf(line, sizeof line, "%u.%u.%u.%u %02x:%02x:%02x:%02x:%02x:%02x %s\n", ip >> 24,
                      (ip >> 16) & 255, (ip >> 8) & 255, ip & 255, mac[0], mac[1], mac[2], mac[3],
                      mac[4], mac[5],
                      mode == Mode::Late300  ? "late300"
                      : mode == Mode::Second ? "second"
                                             : "normal");
        list << line;
    }
    list.close();
    return static_cast<bool>(list);
}

std::optional<MacAddress> parseMac(const char* text)
{
    unsigned b[6];
    char extra = 0;
    if (std::sscanf(text, "%2x:%2x:%2x:%2x:%2x:%2x%c", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5],
                    &extra) != 6) {
        return std::nullopt;
    }
    MacAddress mac{};
    for (int i = 0; i < 6; ++i) {
        mac[i] = static_cast<uint8_t>(b[i]);
    }
    return mac;
}

std::optional<Options> parseOptions(int argc, char** argv)
{
    const std::map<std::string, Mode> modes{{"normal", Mode::Normal},
                                            {"late300", Mode::Late300},
                                            {"second", Mode::Second},
                                            {"twomacs", Mode::TwoMacs},
                                            {"malformed", Mode::Malformed}};
    Options options;
    bool haveIp = false;
    bool haveMode = false;
    std::optional<std::pair<uint32_t, int>> spreadNetwork;
    long spreadCount = 0;
    std::string listPath;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--interface") {
            options.interfaceName = value;
        } else if (name == "--ip") {
            in_addr address{};
            if (::inet_pton(AF_INET, value, &address) != 1) {
                return std::nullopt;
            }
            options.ip = ntohl(address.s_addr);
            haveIp = true;
        } else if (name == "--mode") {
            const auto found = modes.find(value);
            if (found == modes.end()) {
                return std::nullopt;
            }
            options.mode = found->second;
            haveMode = true;
        } else if (name == "--spread") {
            const std::string text = value;
            const std::size_t slash = text.find('/');
            in_addr address{};
            if (slash == std::string::npos ||
                ::inet_pton(AF_INET, text.substr(0, slash).c_str(), &address) != 1) {
                return std::nullopt;
            }
            spreadNetwork = {ntohl(address.s_addr), std::atoi(text.c_str() + slash + 1)};
        } else if (name == "--count") {
            spreadCount = std::atol(value);
        } else if (name == "--list") {
            listPath = value;
        } else if (name == "--mac") {
            options.mac = parseMac(value);
            if (!options.mac || !isUnicastMac(*options.mac)) {
                return std::nullopt;
            }
        } else {
            return std::nullopt;
        }
    }
    if (argc % 2 == 0 || options.interfaceName.empty()) {
        return std::nullopt;
    }
    if (spreadNetwork) {
        if (haveIp || haveMode || listPath.empty() ||
            !makeSpread(spreadNetwork->first, spreadNetwork->second, spreadCount, listPath,
                        options.spread)) {
            return std::nullopt;
        }
        return options;
    }
    if (!haveIp || !haveMode) {
        return std::nullopt;
    }
    return options;
}

class Responder
{
public:
    Responder(int socket, int ifindex, const Options& options, const MacAddress& mac)
        : m_socket(socket), m_ifindex(ifindex), m_options(options), m_mac(mac)
    {
        m_secondMac = mac;
        m_secondMac[5] ^= 0x55;
    }

    [[noreturn]] void run()
    {
        Clock::time_point nextUnasked = Clock::now();
        for (;;) {
            Clock::time_point wakeAt = Clock::now() + 1s;
            if (m_options.mode == Mode::Malformed) {
                if (Clock::now() >= nextUnasked) {
                    sendUnasked();
                    nextUnasked = Clock::now() + UnaskedPeriod;
                }
                wakeAt = std::min(wakeAt, nextUnasked);
            }
            if (!m_delayed.empty()) {
                wakeAt = std::min(wakeAt, m_delayed.begin()->first);
            }
            const auto timeout =
                std::chrono::duration_cast<std::chrono::milliseconds>(wakeAt - Clock::now());
            pollfd watched{m_socket, POLLIN, 0};
            if (::poll(&watched, 1, static_cast<int>(std::max<long>(timeout.count(), 0))) > 0) {
                readRequests();
            }
            const Clock::time_point now = Clock::now();
            while (!m_delayed.empty() && m_delayed.begin()->first <= now) {
                send(m_delayed.begin()->second);
                m_delayed.erase(m_delayed.begin());
            }
        }
    }

private:
    void readRequests()
    {
        uint8_t buffer[1600];
        for (;;) {
            const ssize_t length = ::recv(m_socket, buffer, sizeof buffer, MSG_DONTWAIT);
            if (length <= 0) {
                return;
            }
            const auto frame =
                decodeArpFrame(std::span<const uint8_t>(buffer, static_cast<std::size_t>(length)));
            if (!frame || frame->operation != kArpOpRequest ||
                frame->hardwareType != kArpHardwareEthernet ||
                frame->protocolType != kEtherTypeIpv4 || frame->hardwareLength != 6 ||
                frame->protocolLength != 4 || !isUnicastMac(frame->senderMac)) {
                continue;
            }
            if (!m_options.spread.empty()) {
                if (const auto found = m_options.spread.find(frame->targetIp);
                    found != m_options.spread.end()) {
                    answerAs(*frame, macOfAddress(frame->targetIp), found->second);
                }
            } else if (frame->targetIp == m_options.ip && frame->senderMac != m_mac) {
                answer(*frame);
            }
        }
    }

    void answer(const ArpFrame& request) { answerAs(request, m_mac, m_options.mode); }

    void answerAs(const ArpFrame& request, const MacAddress& mac, Mode mode)
    {
        const ArpFrame reply = makeArpReply(request, mac);
        switch (mode) {
        case Mode::Normal:
            send(encodeArpFrame(reply));
            break;
        case Mode::Late300:
            m_delayed.emplace(Clock::now() + LateDelay, encodeArpFrame(reply));
            break;
        case Mode::Second: {
            auto& [count, since] =
                m_askers[{{request.senderIp, request.targetIp}, request.senderMac}];
            if (count == 0 || Clock::now() - since > SecondWindow) {
                count = 0;
                since = Clock::now();
            }
            if (++count == 2) {
                send(encodeArpFrame(reply));
            }
            break;
        }
        case Mode::TwoMacs:
            send(encodeArpFrame(reply));
            send(encodeArpFrame(makeArpReply(request, m_secondMac)));
            break;
        case Mode::Malformed:
            sendBroken(request);
            break;
        }
    }

    void sendBroken(const ArpFrame& request)
    {
        const ArpFrame reply = makeArpReply(request, m_mac);
        auto variant = [&](auto change) {
            ArpFrame frame = reply;
            change(frame);
            send(encodeArpFrame(frame));
        };
        variant([](ArpFrame& f) { f.hardwareLength = 8; });
        variant([](ArpFrame& f) { f.protocolLength = 6; });
        variant([](ArpFrame& f) { f.protocolType = 0x86dd; });
        variant([](ArpFrame& f) { f.hardwareType = 32; });
        variant([](ArpFrame& f) { f.operation = 4; });
        variant([](ArpFrame& f) { f.senderMac = {0x01, 0x00, 0x5e, 0x00, 0x00, 0x0a}; });
        variant([](ArpFrame& f) { f.senderMac = {}; });
        // For another machine, or for everyone: not an answer to the asker.
        variant([](ArpFrame& f) { f.destination = f.targetMac = StrangerMac; });
        variant([](ArpFrame& f) { f.destination = kBroadcastMac; });

        std::vector<uint8_t> truncated = encodeArpFrame(reply);
        truncated.resize(32);
        send(truncated);

        std::vector<uint8_t> tagged = encodeArpFrame(reply);
        const uint8_t tag[] = {0x81, 0x00, 0x00, 0x05}; // VLAN 5
        tagged.insert(tagged.begin() + 12, std::begin(tag), std::end(tag));
        send(tagged);

        send(encodeArpFrame(gratuitous(m_options.ip, kArpOpReply)));
        send(encodeArpFrame(gratuitous(m_options.ip, kArpOpRequest)));
    }

    // Announcements nobody asked for: our address and two others of the lab's /24.
    void sendUnasked()
    {
        for (const uint32_t ip : {m_options.ip, m_options.ip ^ 0x80u, m_options.ip ^ 0x40u}) {
            send(encodeArpFrame(gratuitous(ip, kArpOpReply)));
        }
    }

    ArpFrame gratuitous(uint32_t ip, uint16_t operation) const
    {
        ArpFrame frame = makeArpRequest(m_mac, ip, ip);
        frame.operation = operation;
        if (operation == kArpOpReply) {
            frame.targetMac = kBroadcastMac;
        }
        return frame;
    }

    void send(const std::vector<uint8_t>& bytes) const
    {
        sockaddr_ll to{};
        to.sll_family = AF_PACKET;
        to.sll_protocol = htons(ETH_P_ARP);
        to.sll_ifindex = m_ifindex;
        to.sll_halen = 6;
        std::memcpy(to.sll_addr, bytes.data(), 6);
        if (::sendto(m_socket, bytes.data(), bytes.size(), 0,
                     reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
            std::perror("trellion_arp_responder: send");
        }
    }

    int m_socket;
    int m_ifindex;
    Options m_options;
    MacAddress m_mac;
    MacAddress m_secondMac{};
    std::multimap<Clock::time_point, std::vector<uint8_t>> m_delayed;
    // Per asker and asked address: requests seen, since when.
    std::map<std::pair<std::pair<uint32_t, uint32_t>, MacAddress>,
             std::pair<int, Clock::time_point>>
        m_askers;
};

} // namespace

int main(int argc, char** argv)
{
    const std::optional<Options> options = parseOptions(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: trellion_arp_responder --interface IFACE --ip IP --mode "
                             "normal|late300|second|twomacs|malformed [--mac MAC]\n"
                             "       trellion_arp_responder --interface IFACE --spread "
                             "NETWORK/BITS --count N --list FILE\n");
        return 2;
    }
    const unsigned ifindex = ::if_nametoindex(options->interfaceName.c_str());
    const int fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ARP));
    if (ifindex == 0 || fd < 0) {
        std::perror("trellion_arp_responder");
        return 1;
    }
    // A sweep broadcasts a request for every address of the /24 at once; a real host's kernel
    // takes such a burst, so the responder must not drop part of it for lack of buffer room.
    const int bufferBytes = 4 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bufferBytes, sizeof bufferBytes);
    sockaddr_ll bound{};
    bound.sll_family = AF_PACKET;
    bound.sll_protocol = htons(ETH_P_ARP);
    bound.sll_ifindex = static_cast<int>(ifindex);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&bound), sizeof bound) < 0) {
        std::perror("trellion_arp_responder: bind");
        return 1;
    }
    MacAddress mac{};
    if (options->mac) {
        mac = *options->mac;
    } else if (!options->spread.empty()) {
        mac = macOfAddress(0); // unused: every answer carries its address's own MAC
    } else {
        ifreq request{};
        std::snprintf(request.ifr_name, sizeof request.ifr_name, "%s",
                      options->interfaceName.c_str());
        if (::ioctl(fd, SIOCGIFHWADDR, &request) < 0) {
            std::perror("trellion_arp_responder: hardware address");
            return 1;
        }
        std::memcpy(mac.data(), request.ifr_hwaddr.sa_data, 6);
    }
    Responder(fd, static_cast<int>(ifindex), *options, mac).run();
}
