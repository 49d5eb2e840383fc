#pragma once

#include "scan/mac_address.h"

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trellion::mac_vendors {

using Mac = scan::MacAddress;

inline constexpr char LocallyAdministeredText[] = "locally administered";
// Where Debian's ieee-data package keeps the IEEE registries.
inline constexpr char DefaultRegistryDirectory[] = "/usr/share/ieee-data";

// The holder of a MAC address's block, from the IEEE registries: MA-L (24-bit prefixes),
// MA-M (28-bit) and MA-S and IAB (36-bit). The longest matching prefix wins, because the
// IEEE hands out MA-M and MA-S blocks inside 24-bit blocks registered to itself.
class MacVendors final
{
public:
    MacVendors() = default;
    MacVendors(MacVendors&&) = default;
    MacVendors& operator=(MacVendors&&) = default;
    MacVendors(const MacVendors&) = delete; // its entries point into its own texts
    MacVendors& operator=(const MacVendors&) = delete;

    // Adds the assignments of one registry file in the IEEE's CSV layout (Registry,
    // Assignment, Organization Name, ...); the prefix length comes from the assignment's
    // hex digits (6, 7 or 9). Rows that are not assignments are skipped; a block listed twice
    // keeps its first holder. Returns how many were added.
    int addRegistryCsv(std::string csv);

    // Reads oui.csv, mam.csv, oui36.csv and iab.csv from directory; missing files add
    // nothing. The number of assignments read.
    int loadDirectory(const std::string& directory);

    // The organisation for mac; "locally administered" when the address says it was not
    // assigned by the IEEE; nothing when no registry holds its block.
    std::optional<std::string> vendorOf(const Mac& mac) const;

    std::size_t size() const;

private:
    struct Entry
    {
        std::uint64_t prefix;
        std::string_view organisation; // as it stands in the CSV text
        bool quoted;
    };
    // The registries' texts, which the entries point into (a deque never moves them).
    std::deque<std::string> m_texts;
    // Sorted by prefix; one table per prefix length.
    std::vector<Entry> m_bits36;
    std::vector<Entry> m_bits28;
    std::vector<Entry> m_bits24;
};

} // namespace trellion::mac_vendors
