/*
 * Builds the whole export in one string: a header line, then a line per device in the order given,
 * each through safeLine.
 */
#include "inventory/devices_csv.h"

#include "inventory/csv_text.h"
#include "inventory/shown_name.h"
#include "scan/foreign_text.h"

namespace trellion::inventory {
namespace {

// shownText comes before csvLine, so the quoting is decided on the text that is really written.
std::string safeLine(const std::vector<std::string>& cells)
{
    std::vector<std::string> shown;
    shown.reserve(cells.size());
    for (const std::string& cell : cells) {
        shown.push_back(scan::shownText(cell));
    }
    return csvLine(shown);
}

} // namespace

std::string devicesCsv(const std::vector<devices::Device>& devices)
{
    std::string text =
        safeLine({"network", "address", "mac", "vendor", "name", "name_source", "label",
                  "first_seen", "last_seen", "answered", "locally_administered", "sensor"});
    for (const devices::Device& device : devices) {
        const ShownName shown = shownName(device.names);
        // The cells must follow the order of the header above; nothing checks it. A missing vendor
        // or label becomes an empty cell, which keeps later cells in their columns.
        text += safeLine({device.subnet, scan::ipv4ToText(device.lastAddress), device.mac,
                          device.vendor.value_or(""), shown.name, shown.source,
                          device.label.value_or(""), devices::utcText(device.firstSeen),
                          devices::utcText(device.lastSeen), device.present ? "yes" : "no",
                          device.locallyAdministered ? "yes" : "no", device.sensor});
    }
    return text;
}

} // namespace trellion::inventory
