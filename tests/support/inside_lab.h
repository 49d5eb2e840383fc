#pragma once

// Whether this process runs on the network lab's client (tests/lab/lab.sh): the lab says so in
// the environment, and lan0 holds the client's address. Tests that send anything check it
// first and are skipped elsewhere.
#include "support/lab_addresses.h"

#include <QByteArray>
#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <ifaddrs.h>
#include <netinet/in.h>

namespace trellion::testing {

inline bool insideLab()
{
    const char* lab = std::getenv("TRELLION_LAB");
    if (lab == nullptr || std::strcmp(lab, "1") != 0) {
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
                lab::Client) {
            found = true;
        }
    }
    ::freeifaddrs(list);
    return found;
}

} // namespace trellion::testing
