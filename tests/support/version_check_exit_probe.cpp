// Starts a version check against a loopback server and leaves main() when a line arrives on
// standard input, whatever the check is doing by then. Prints "fetched" if the check ended first.
#include "update/version_check.h"
#include "update/version_download.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char* argv[])
{
    if (argc != 2) {
        return 2;
    }
    const auto port = static_cast<std::uint16_t>(std::atoi(argv[1]));
    trellion::update::startVersionCheck(
        [port](char* buffer, std::size_t capacity) {
            std::size_t received = 0;
            trellion::update::DownloadVersionDocument("127.0.0.1", port, buffer, capacity,
                                                      received);
            std::puts("fetched");
            std::fflush(stdout);
            return received;
        },
        [](const std::string&) {});
    std::string line;
    std::getline(std::cin, line);
    return 0;
}
