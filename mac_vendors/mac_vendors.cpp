/*
 * Answers which organisation holds a MAC address's block. Loading parses registry texts into three
 * tables, one per prefix length, and leaves them sorted and free of duplicates, which the binary
 * search in vendorOf depends on. Entries are views into texts the object keeps, so no names are
 * copied until a lookup returns one.
 */
#include "mac_vendors/mac_vendors.h"

#include "mac_vendors/csv_records.h"

#include <algorithm>
#include <fstream>

namespace trellion::mac_vendors {
namespace {

// The first byte ends up highest: 02-00-C6-33-64-07 becomes 0x0200C6336407, so a right shift
// leaves a prefix.
std::uint64_t macValue(const Mac& mac)
{
    std::uint64_t value = 0;
    for (const std::uint8_t byte : mac) {
        value = (value << 8) | byte;
    }
    return value;
}

// Twelve digits are 48 bits, a whole address; longer, empty or non-hex input gives nothing.
std::optional<std::uint64_t> hexValue(std::string_view digits)
{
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

std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

int MacVendors::addRegistryCsv(std::string csv)
{
    // Stored before parsing, because the entries must point into the kept copy.
    const std::string& text = m_texts.emplace_back(std::move(csv));
    int added = 0;
    forEachCsvRecord(text, [&](const std::vector<CsvField>& record) {
        if (record.size() < 3) {
            return;
        }
        const std::string_view assignment = trimmed(record[1].raw);
        const std::optional<std::uint64_t> prefix = hexValue(assignment);
        const std::string_view organisation = trimmed(record[2].raw);
        // The column title "Assignment" fails at its "s", which is no hex digit.
        if (!prefix || organisation.empty()) {
            return; // the header line, or a damaged row
        }
        // Four bits a digit: 6 digits make 24 bits, 7 make 28 and 9 make 36. Other lengths are
        // left out.
        std::vector<Entry>* table = assignment.size() == 6   ? &m_bits24
                                    : assignment.size() == 7 ? &m_bits28
                                    : assignment.size() == 9 ? &m_bits36
                                                             : nullptr;
        if (table != nullptr) {
            table->push_back({*prefix, organisation, record[2].quoted});
            ++added;
        }
    });
    int duplicates = 0;
    for (std::vector<Entry>* table : {&m_bits24, &m_bits28, &m_bits36}) {
        // Stable, so the first listing of a block stays first and is the one kept.
        std::stable_sort(table->begin(), table->end(),
                         [](const Entry& a, const Entry& b) { return a.prefix < b.prefix; });
        const auto end =
            std::unique(table->begin(), table->end(),
                        [](const Entry& a, const Entry& b) { return a.prefix == b.prefix; });
        // Tables were already unique before this text, so the duplicates all come from it: 3 rows
        // added with 1 repeated return 2.
        duplicates += static_cast<int>(table->end() - end);
        table->erase(end, table->end());
    }
    return added - duplicates;
}

int MacVendors::loadDirectory(const std::string& directory)
{
    int added = 0;
    // The order matters: a block listed in two files keeps the holder from the earlier one.
    for (const char* name : {"oui.csv", "mam.csv", "oui36.csv", "iab.csv"}) {
        std::ifstream file(directory + "/" + name, std::ios::binary);
        if (!file) {
            continue;
        }
        std::string text;
        file.seekg(0, std::ios::end);
        // tellg gives -1 on failure, which counts as an empty file; the later resize keeps only
        // the bytes really read.
        text.resize(static_cast<std::size_t>(std::max<std::streamoff>(file.tellg(), 0)));
        file.seekg(0);
        file.read(text.data(), static_cast<std::streamsize>(text.size()));
        text.resize(static_cast<std::size_t>(file.gcount()));
        added += addRegistryCsv(std::move(text));
    }
    return added;
}

std::optional<std::string> MacVendors::vendorOf(const Mac& mac) const
{
    // The U/L bit: set on addresses a network administrator or software chose, which no
    // IEEE block covers.
    if (scan::isLocallyAdministered(mac)) {
        return std::string(LocallyAdministeredText);
    }
    const std::uint64_t value = macValue(mac);
    // Longest prefix first, each shift being 48 less the prefix length. 0x001122334455 is looked
    // up as 0x001122334, then 0x0011223, then 0x001122.
    for (const auto& [table, shift] :
         {std::pair{&m_bits36, 12}, std::pair{&m_bits28, 20}, std::pair{&m_bits24, 24}}) {
        const std::uint64_t prefix = value >> shift;
        const auto found = std::lower_bound(
            table->begin(), table->end(), prefix,
            [](const Entry& entry, std::uint64_t key) { return entry.prefix < key; });
        if (found != table->end() && found->prefix == prefix) {
            return CsvField{found->organisation, found->quoted}.text();
        }
    }
    return std::nullopt;
}

std::size_t MacVendors::size() const
{
    return m_bits24.size() + m_bits28.size() + m_bits36.size();
}

} // namespace trellion::mac_vendors
