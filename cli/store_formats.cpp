/*
 * Writes lists of stored devices and events as JSON, CSV or aligned columns, and a single event as
 * a line of text. Formats other than JSON and CSV fall through to the columns. The table code
 * settles which optional columns to show before it builds the header, because header and rows must
 * gain the same columns at the same positions. Text that came from the network or a user goes
 * through jsonQuoted for JSON, and through cell for tables and event lines, while the event CSV is
 * made showable in one place, by csv.
 */
#include "cli/store_formats.h"

#include "cli/scan_json.h"
#include "cli/text_columns.h"
#include "inventory/devices_csv.h"
#include "inventory/shown_name.h"
#include "scan/foreign_text.h"

#include <algorithm>

namespace trellion::cli {
namespace {

// Makes the cells showable but does not cut them as cell does, so a long name stays whole in the
// CSV. The header is passed in as the first line.
std::string csv(const std::vector<std::vector<std::string>>& lines)
{
    std::string text;
    for (const auto& line : lines) {
        std::vector<std::string> cells;
        for (const std::string& cell : line) {
            cells.push_back(scan::shownText(cell));
        }
        text += csvLine(cells);
    }
    return text;
}

// A terminal table's cell, or a part of an event line: safe to show and of bounded length.
std::string cell(std::string_view text)
{
    // The cut comes first, so shownText works on no more than the limit lets through.
    return scan::shownText(cutText(text, TableCellLimit));
}

// An absent text becomes a bare null, while a text that is present but empty stays a quoted empty
// string.
std::string orNull(const std::optional<std::string>& text)
{
    return text ? jsonQuoted(*text) : "null";
}

// Here an empty string stands for no sensor name, so it becomes null, unlike an empty text in
// orNull.
std::string sensorOrNull(const std::string& sensor)
{
    return sensor.empty() ? "null" : jsonQuoted(sensor);
}

// A terminal table shows the sensor with every network (the list of a site's segments), and
// for one network only when more than one named sensor recorded it: what one machine records
// (its host name, and no name before sensors were recorded) shows as it did.
template <typename Row> bool showSensor(const std::vector<Row>& rows, bool withNetwork)
{
    if (withNetwork) {
        return true;
    }
    // Points at the last named sensor seen. The first difference returns at once, so the names
    // passed so far are all equal: "a", "", "a" gives false and "a", "", "b" gives true. No rows
    // give false.
    const std::string* named = nullptr;
    for (const Row& row : rows) {
        if (row.sensor.empty()) {
            continue;
        }
        if (named != nullptr && row.sensor != *named) {
            return true;
        }
        named = &row.sensor;
    }
    return false;
}

using inventory::shownName;
using Shown = inventory::ShownName;

} // namespace

std::string formatDevices(const std::vector<devices::Device>& devices, OutputFormat format,
                          bool withNetwork)
{
    // The JSON holds network and sensor for each device whatever withNetwork says, so a reader
    // finds the same keys in both cases.
    if (format == OutputFormat::Json) {
        std::string json = "{\n  \"format\": \"trellion-scan-devices\",\n  \"version\": 1,\n"
                           "  \"devices\": [";
        for (std::size_t i = 0; i < devices.size(); ++i) {
            const devices::Device& device = devices[i];
            const Shown shown = shownName(device.names);
            // The comma goes in front of the second and later objects, so none trails after the
            // last one.
            json += i == 0 ? "\n    " : ",\n    ";
            json +=
                "{\"network\": " + jsonQuoted(device.subnet) +
                ", \"address\": " + jsonQuoted(scan::ipv4ToText(device.lastAddress)) +
                ", \"mac\": " + jsonQuoted(device.mac) + ", \"vendor\": " + orNull(device.vendor) +
                ", \"names\": {\"dns\": " + orNull(device.names.dns) +
                ", \"mdns\": " + orNull(device.names.mdns) +
                ", \"netbios\": " + orNull(device.names.netbios) + "}" +
                ", \"name\": " + (shown.name.empty() ? "null" : jsonQuoted(shown.name)) +
                ", \"label\": " + orNull(device.label) +
                ", \"first_seen\": " + jsonQuoted(utcText(device.firstSeen)) +
                ", \"last_seen\": " + jsonQuoted(utcText(device.lastSeen)) +
                ", \"answered\": " + (device.present ? "true" : "false") +
                ", \"locally_administered\": " + (device.locallyAdministered ? "true" : "false") +
                ", \"sensor\": " + sensorOrNull(device.sensor) + "}";
        }
        // An empty list closes on the line that opened it, as "devices": [].
        json += devices.empty() ? "]\n}\n" : "\n  ]\n}\n";
        return json;
    }
    if (format == OutputFormat::Csv) {
        return inventory::devicesCsv(devices);
    }
    std::vector<std::vector<std::string>> lines;
    lines.reserve(devices.size() + 1);
    // Decided over the whole list before any line is built, since one row with another sensor
    // gives the column to all of them.
    const bool sensors = showSensor(devices, withNetwork);
    lines.push_back(
        {"ADDRESS", "MAC", "VENDOR", "NAME", "LABEL", "FIRST-SEEN", "LAST-SEEN", "ANSWERED"});
    if (withNetwork) {
        // The network goes in front and the sensor at the end, here and in the rows below. With
        // both, the eight fixed columns become ten.
        lines.back().insert(lines.back().begin(), "NETWORK");
    }
    if (sensors) {
        lines.back().push_back("SENSOR");
    }
    for (const devices::Device& device : devices) {
        const Shown shown = shownName(device.names);
        // The address, the times and the yes or no are made by the program itself; the stored
        // texts go through cell.
        std::vector<std::string> cells{scan::ipv4ToText(device.lastAddress),
                                       cell(device.mac),
                                       cell(device.vendor.value_or("")),
                                       cell(shown.name),
                                       cell(device.label.value_or("")),
                                       utcText(device.firstSeen),
                                       utcText(device.lastSeen),
                                       device.present ? "yes" : "no"};
        if (withNetwork) {
            cells.insert(cells.begin(), cell(device.subnet));
        }
        if (sensors) {
            cells.push_back(cell(device.sensor));
        }
        lines.push_back(std::move(cells));
    }
    return alignedColumns(lines);
}

std::string formatEvents(const std::vector<devices::DeviceEvent>& events, OutputFormat format,
                         bool withNetwork)
{
    if (format == OutputFormat::Json) {
        std::string json = "{\n  \"format\": \"trellion-scan-events\",\n  \"version\": 1,\n"
                           "  \"events\": [";
        for (std::size_t i = 0; i < events.size(); ++i) {
            json += (i == 0 ? "\n    " : ",\n    ") + eventJson(events[i]);
        }
        json += events.empty() ? "]\n}\n" : "\n  ]\n}\n";
        return json;
    }
    std::vector<std::vector<std::string>> lines;
    const bool sensors = showSensor(events, withNetwork);
    if (format == OutputFormat::Csv) {
        // The CSV has these nine columns whatever withNetwork and the sensors are, so its shape
        // does not depend on the data.
        lines.push_back(
            {"time", "network", "event", "address", "mac", "previous", "label", "name", "sensor"});
    } else {
        lines.push_back({"TIME", "EVENT", "ADDRESS", "MAC", "PREVIOUS", "NAME"});
        if (withNetwork) {
            // The time stays in front and the network becomes the second column; the rows below
            // insert at the same place.
            lines.back().insert(lines.back().begin() + 1, "NETWORK");
        }
        if (sensors) {
            lines.back().push_back("SENSOR");
        }
    }
    for (const devices::DeviceEvent& event : events) {
        const Shown shown = shownName(event.names);
        if (format == OutputFormat::Csv) {
            // The texts go in as they are, in the order of the header; csv makes them showable at
            // the end. Passing them through cell here would cut them.
            lines.push_back({utcText(event.time), event.subnet, devices::eventKey(event.kind),
                             scan::ipv4ToText(event.address), event.mac,
                             event.previous.value_or(""), event.label.value_or(""), shown.name,
                             event.sensor});
            continue;
        }
        // The table has one NAME column for both: the label when one is set, otherwise the shown
        // name. The CSV keeps them apart.
        std::vector<std::string> cells{utcText(event.time),
                                       devices::eventKey(event.kind),
                                       scan::ipv4ToText(event.address),
                                       cell(event.mac),
                                       cell(event.previous.value_or("")),
                                       cell(event.label.value_or(shown.name))};
        if (withNetwork) {
            cells.insert(cells.begin() + 1, cell(event.subnet));
        }
        if (sensors) {
            cells.push_back(cell(event.sensor));
        }
        lines.push_back(std::move(cells));
    }
    // Both kinds of lines are gathered in the same vector, and the format picks the writer.
    return format == OutputFormat::Csv ? csv(lines) : alignedColumns(lines);
}

std::string eventLine(const devices::DeviceEvent& event)
{
    std::string line = utcText(event.time) + " " + devices::eventKey(event.kind) + " " +
                       scan::ipv4ToText(event.address) + " " + cell(event.mac);
    // Without a previous value the word "was" is left out too.
    if (event.previous) {
        line += " was " + cell(*event.previous);
    }
    const Shown shown = shownName(event.names);
    // The label is preferred to the name the network gave. With neither, no empty quotes are
    // written and the MAC address is followed directly by "on".
    if (const std::string name = event.label.value_or(shown.name); !name.empty()) {
        line += " \"" + cell(name) + "\"";
    }
    return line + " on " + cell(event.subnet);
}

} // namespace trellion::cli
