#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The reverse-name question asked of a host's multicast-DNS responder, and the reading of its
// answer. Messages are built and parsed by ldns; this file holds what our question is and
// which answer counts.
namespace trellion::names {

// "7.100.51.198.in-addr.arpa" for 198.51.100.7 (address in host order).
std::string reverseName(std::uint32_t address);

// A standard query for the PTR record of address's reverse name, class IN, with id and no
// flags (a legacy unicast question: mDNS responders answer it to the asking port).
std::vector<std::uint8_t> buildReversePtrQuery(std::uint32_t address, std::uint16_t id);

// The name an answer gives: only a response (QR) with our id, opcode QUERY and no error,
// whose answer section holds a PTR record for address's reverse name in class IN (the top
// bit of the class, mDNS's cache-flush bit, ignored). The first such record counts; its name
// passes displayableDnsName. Nothing for anything else.
std::optional<std::string> readReversePtrAnswer(std::span<const std::uint8_t> message,
                                                std::uint32_t address, std::uint16_t id);

} // namespace trellion::names
