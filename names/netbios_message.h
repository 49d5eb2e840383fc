#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The NetBIOS node status question (UDP 137) and the reading of its answer. Written here
// from the message layout: NetBIOS name service messages share DNS's header but not its
// record types or name encoding, and no Debian library builds or reads them on their own.
namespace trellion::names {

// A node status request for the wildcard name "*" with id: the question every NetBIOS node
// answers with the table of names it holds.
std::vector<std::uint8_t> buildNodeStatusRequest(std::uint16_t id);

// The machine's name from a node status response with our id (response bit set, opcode 0,
// no error, one NBSTAT answer whose names fit its data): the first unique (not group) name
// with suffix 0x00, the workstation service, else the first unique one with suffix 0x20,
// the file server; its padding blanks removed, passing displayableName. Nothing otherwise.
std::optional<std::string> readNodeStatusName(std::span<const std::uint8_t> message,
                                              std::uint16_t id);

} // namespace trellion::names
