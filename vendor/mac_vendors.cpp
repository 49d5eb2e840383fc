/*
 * Maps MAC address prefixes to organisation names. Registry rows go into one of three tables by
 * the number of hex digits in their prefix, and a look-up shifts the address down to each table's
 * length in turn. Filling and look-up must build the same key, the prefix as a right-aligned
 * number. Rows add up over repeated loads.
 */
#include "vendor/mac_vendors.h"

#include "vendor/csv_records.h"

#include <fstream>
#include <sstream>

namespace trellion::vendor {
namespace {

// The first byte becomes the most significant, so a right shift leaves the leading digits:
// 00-1B-C5-00-01-23 gives 0x001BC5000123.
std::uint64_t macValue(const Mac& mac)
{
    std::uint64_t value = 0;
    for (const std::uint8_t byte : mac) {
        value = (value << 8) | byte;
    }
    return value;
}

std::optional<std::uint64_t> hexValue(std::string_view digits)
{
    // Twelve digits are 48 bits, so the shifts below cannot overflow the 64-bit value.
    if (digits.empty() || digits.size() > 12) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else {
            return std::nullopt;
        }
        value = (value << 4) | static_cast<std::uint64_t>(digit);
    }
    return value;
}

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

int MacVendors::addRegistryCsv(std::string_view csv)
{
    int added = 0;
    for (const std::vector<std::string>& record : readCsvRecords(csv)) {
        if (record.size() < 3) {
            continue;
        }
        const std::string assignment = trimmed(record[1]);
        const std::optional<std::uint64_t> prefix = hexValue(assignment);
        const std::string organisation = trimmed(record[2]);
        if (!prefix || organisation.empty()) {
            continue; // the header line, or a damaged row
        }
        std::unordered_map<std::uint64_t, std::string>* table = nullptr;
        // The length must choose the table because the number loses leading zeros: 001BC5 and
        // 0001BC5 both give 0x1BC5.
        switch (assignment.size()) {
        case 6:
            table = &m_bits24;
            break;
        case 7:
            table = &m_bits28;
            break;
        case 9:
            table = &m_bits36;
            break;
        default:
            continue;
        }
        // A block listed twice keeps its first holder, as the registry lists it first.
        if (table->emplace(*prefix, organisation).second) {
            ++added;
        }
    }
    return added;
}

int MacVendors::loadDirectory(const std::string& directory)
{
    int added = 0;
    // The order matters: a prefix of the same length listed in two files keeps the name from the
    // earlier one. A file that cannot be opened is skipped.
    for (const char* name : {"oui.csv", "mam.csv", "oui36.csv", "iab.csv"}) {
        std::ifstream file(directory + "/" + name, std::ios::binary);
        if (!file) {
            continue;
        }
        std::ostringstream text;
        text << file.rdbuf();
        added += addRegistryCsv(text.str());
    }
    return added;
}

std::optional<std::string> MacVendors::vendorOf(const Mac& mac) const
{
    // The U/L bit: set on addresses a network administrator or software chose, which no
    // IEEE block covers.
    if ((mac[0] & 0x02) != 0) {
        return std::string(LocallyAdministeredText);
    }
    const std::uint64_t value = macValue(mac);
    // The longest prefix is tried first, so a small block wins over the larger one around it.
    // 0x001BC5000123 is looked up as 0x001BC5000, then 0x001BC50, then 0x001BC5.
    if (const auto found = m_bits36.find(value >> 12); found != m_bits36.end()) {
        return found->second;
    }
    if (const auto found = m_bits28.find(value >> 20); found != m_bits28.end()) {
        return found->second;
    }
    if (const auto found = m_bits24.find(value >> 24); found != m_bits24.end()) {
        return found->second;
    }
    return std::nullopt;
}

std::size_t MacVendors::size() const
{
    return m_bits24.size() + m_bits28.size() + m_bits36.size();
}

// Accepts six digit pairs with five separators, 17 characters in all. Pair i starts at i * 3 with
// its separator just before it, and the first separator fixes the others, so mixing '-' and ':'
// gives nothing.
std::optional<Mac> parseMac(std::string_view text)
{
    if (text.size() != 17) {
        return std::nullopt;
    }
    const char separator = text[2];
    if (separator != '-' && separator != ':') {
        return std::nullopt;
    }
    Mac mac{};
    for (std::size_t i = 0; i < 6; ++i) {
        if (i > 0 && text[i * 3 - 1] != separator) {
            return std::nullopt;
        }
        const std::optional<std::uint64_t> byte = hexValue(text.substr(i * 3, 2));
        if (!byte) {
            return std::nullopt;
        }
        mac[i] = static_cast<std::uint8_t>(*byte);
    }
    return mac;
}

} // namespace trellion::vendor
