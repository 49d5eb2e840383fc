/*
 * Builds the DNS query for an IPv4 address's name and reads the name out of an answer, with ldns
 * doing the wire format. Both directions derive the same owner name from the address through
 * reverseName, so an answer is matched by its id and by the name asked for. Malformed or
 * unsuitable messages give an empty result.
 */
#include "names/dns_message.h"

#include "names/name_text.h"

#include <cstdlib>
#include <ldns/ldns.h>
#include <memory>

namespace trellion::names {
namespace {

struct PacketFree
{
    void operator()(ldns_pkt* packet) const { ldns_pkt_free(packet); }
};
using Packet = std::unique_ptr<ldns_pkt, PacketFree>;

// The deep free releases the rdf's data along with the rdf itself.
struct RdfFree
{
    void operator()(ldns_rdf* rdf) const { ldns_rdf_deep_free(rdf); }
};
using Rdf = std::unique_ptr<ldns_rdf, RdfFree>;

constexpr std::uint16_t ClassMask = 0x7FFF; // without mDNS's cache-flush bit

// The labels of a name in wire form (as ldns keeps it, uncompressed), joined with dots; the
// label bytes unchanged. Nothing when a label holds a dot (it could not be told apart).
std::optional<std::string> dottedName(const ldns_rdf* name)
{
    const std::uint8_t* data = ldns_rdf_data(name);
    const std::size_t size = ldns_rdf_size(name);
    std::string text;
    std::size_t at = 0;
    while (at < size && data[at] != 0) {
        const std::size_t length = data[at++];
        // A label has at most 63 bytes; a larger length byte would be a compression pointer or
        // invalid. The second test keeps the label inside the data.
        if (length > 63 || at + length > size) {
            return std::nullopt;
        }
        if (!text.empty()) {
            text += '.';
        }
        for (std::size_t i = 0; i < length; ++i) {
            const char c = static_cast<char>(data[at + i]);
            if (c == '.') {
                return std::nullopt;
            }
            text += c;
        }
        at += length;
    }
    return text;
}

} // namespace

std::string reverseName(std::uint32_t address)
{
    return std::to_string(address & 0xFF) + "." + std::to_string((address >> 8) & 0xFF) + "." +
           std::to_string((address >> 16) & 0xFF) + "." + std::to_string(address >> 24) +
           ".in-addr.arpa";
}

std::vector<std::uint8_t> buildReversePtrQuery(std::uint32_t address, std::uint16_t id)
{
    ldns_rdf* name = ldns_dname_new_frm_str(reverseName(address).c_str());
    if (name == nullptr) {
        return {};
    }
    // The packet owns the name from here on.
    const Packet query(ldns_pkt_query_new(name, LDNS_RR_TYPE_PTR, LDNS_RR_CLASS_IN, 0));
    if (!query) {
        return {};
    }
    ldns_pkt_set_id(query.get(), id);
    std::uint8_t* wire = nullptr;
    std::size_t size = 0;
    if (ldns_pkt2wire(&wire, query.get(), &size) != LDNS_STATUS_OK || wire == nullptr) {
        return {};
    }
    // ldns allocates the wire buffer with malloc, so it is copied into the vector and released
    // with free.
    std::vector<std::uint8_t> bytes(wire, wire + size);
    std::free(wire);
    return bytes;
}

// Accepts only a successful response to a standard query carrying the id asked with, then takes
// the first PTR record whose owner is the address's reverse name. Records of other types or owners
// are passed over.
std::optional<std::string> readReversePtrAnswer(std::span<const std::uint8_t> message,
                                                std::uint32_t address, std::uint16_t id)
{
    ldns_pkt* parsed = nullptr;
    if (message.empty() ||
        ldns_wire2pkt(&parsed, message.data(), message.size()) != LDNS_STATUS_OK) {
        return std::nullopt;
    }
    // Owns everything parsed: the records and target below point into it, so the name is copied
    // out before returning.
    const Packet answer(parsed);
    if (!ldns_pkt_qr(answer.get()) || ldns_pkt_id(answer.get()) != id ||
        ldns_pkt_get_opcode(answer.get()) != LDNS_PACKET_QUERY ||
        ldns_pkt_get_rcode(answer.get()) != LDNS_RCODE_NOERROR) {
        return std::nullopt;
    }
    const Rdf owner(ldns_dname_new_frm_str(reverseName(address).c_str()));
    const ldns_rr_list* records = ldns_pkt_answer(answer.get());
    if (!owner || records == nullptr) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < ldns_rr_list_rr_count(records); ++i) {
        const ldns_rr* record = ldns_rr_list_rr(records, i);
        // The mask lets mDNS answers through: class 0x8001 becomes 1, which is IN. ldns compares
        // the owner names without regard to case.
        if (ldns_rr_get_type(record) != LDNS_RR_TYPE_PTR ||
            (static_cast<std::uint16_t>(ldns_rr_get_class(record)) & ClassMask) !=
                LDNS_RR_CLASS_IN ||
            ldns_rr_rd_count(record) < 1 ||
            ldns_dname_compare(ldns_rr_owner(record), owner.get()) != 0) {
            continue;
        }
        const ldns_rdf* target = ldns_rr_rdf(record, 0);
        if (target == nullptr || ldns_rdf_get_type(target) != LDNS_RDF_TYPE_DNAME) {
            continue;
        }
        // The first matching record decides: if its name cannot be written with dots, later
        // records are not tried.
        if (const std::optional<std::string> text = dottedName(target)) {
            return displayableDnsName(*text);
        }
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace trellion::names
