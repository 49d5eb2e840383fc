#pragma once

#include <QByteArray>
#include <arpa/inet.h>
#include <cstdint>
#include <cstring>
#include <ifaddrs.h>
#include <netinet/in.h>

namespace trellion::testing {

// The lab client's own address on lan0: 198.51.100.20.
inline constexpr std::uint32_t LabClientAddress = 0xC6336414u;

// The exit code that tells ctest a test was skipped.
inline constexpr int SkippedExitCode = 77;

// True only inside the client namespace of the network lab (tests/lab/lab.sh): the lab has
// said so in the environment and lan0 holds the client's address. Every test that sends
// anything checks this first and is skipped otherwise, so it never reaches a real network.
inline bool insideLab()
{
    if (qgetenv("TRELLION_LAB") != "1") {
        return false;
    }
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return false;
    }
    bool found = false;
    for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET &&
            std::strcmp(entry->ifa_name, "lan0") == 0 &&
            ntohl(reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr) ==
                LabClientAddress) {
            found = true;
        }
    }
    ::freeifaddrs(list);
    return found;
}

} // namespace trellion::testing
