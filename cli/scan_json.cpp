/*
 * Writes a sweep report, or a single device event, as JSON text put together by hand. Strings pass
 * through jsonQuoted, which does the escaping, and optional values pass through textOrNull, so
 * that a missing value becomes null. formatJson embeds the objects from eventJson in its events
 * array and then lists the hosts with the same field names for each, whether or not a value is
 * known.
 */
#include "cli/scan_json.h"

#include "scan/foreign_text.h"

#include <cstdio>
#include <ctime>

namespace trellion::cli {

// A JSON string: valid UTF-8 throughout (a broken sequence's bytes become U+FFFD), every
// control code escaped, so that the document is safe to print as well as to parse.
std::string jsonQuoted(const std::string& text)
{
    std::string out = "\"";
    std::size_t at = 0;
    while (at < text.size()) {
        const std::optional<scan::Utf8Step> step = scan::decodeUtf8(text, at);
        if (!step) {
            // Only one byte is skipped, so decoding tries again at the very next one: two stray
            // bytes give two replacement characters, and a valid character after them is kept.
            out += "\\ufffd";
            ++at;
            continue;
        }
        switch (step->code) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (scan::isControlCode(step->code)) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x",
                              static_cast<unsigned>(step->code));
                out += escaped;
            } else {
                // The original bytes are copied rather than encoded again from the code point, so
                // valid UTF-8 passes through unchanged.
                out.append(text, at, step->length);
            }
        }
        at += step->length;
    }
    return out + "\"";
}

namespace {

std::string quoted(const std::string& text)
{
    return jsonQuoted(text);
}

std::string textOrNull(const std::optional<std::string>& text)
{
    // Only a missing value becomes null; one that is present but empty is written as "".
    return text ? quoted(*text) : "null";
}

std::string textOrNull(const char* text)
{
    // For the keys of roleKey and markKey, where the empty string means there is nothing to tell.
    // The pointer must not be null, as it is read at once.
    return *text != '\0' ? quoted(text) : "null";
}

} // namespace

std::string eventJson(const devices::DeviceEvent& event)
{
    // The sensor is a plain string, so its empty value is turned into a missing one first;
    // otherwise it would be written as "" and not as null.
    return "{\"time\": " + quoted(utcText(event.time)) + ", \"network\": " + quoted(event.subnet) +
           ", \"event\": " + quoted(devices::eventKey(event.kind)) +
           ", \"address\": " + quoted(scan::ipv4ToText(event.address)) +
           ", \"mac\": " + quoted(event.mac) + ", \"previous\": " + textOrNull(event.previous) +
           ", \"label\": " + textOrNull(event.label) + ", \"sensor\": " +
           textOrNull(event.sensor.empty() ? std::nullopt : std::optional(event.sensor)) + "}";
}

std::string formatJson(const ScanReport& report, const std::string& programVersion)
{
    char seconds[32];
    // Three decimals, written below as a JSON number without quotes: 1.5 becomes 1.500.
    std::snprintf(seconds, sizeof seconds, "%.3f", report.seconds);
    std::string json = "{\n";
    json += "  \"format\": " + quoted(JsonFormatName) + ",\n";
    json += "  \"version\": " + std::to_string(JsonFormatVersion) + ",\n";
    json += "  \"program_version\": " + quoted(programVersion) + ",\n";
    json += "  \"started\": " + quoted(report.started) + ",\n";
    json += "  \"range\": {\"first\": " + quoted(scan::ipv4ToText(report.first)) +
            ", \"last\": " + quoted(scan::ipv4ToText(report.last)) + "},\n";
    json += "  \"path\": " + quoted(report.path) + ",\n";
    json += "  \"seconds\": " + std::string(seconds) + ",\n";
    json += "  \"compared_with\": " + textOrNull(report.comparedWith) + ",\n";
    // The std::string is needed because the conditional gives a character pointer, and two such
    // pointers cannot be added.
    json += std::string("  \"recorded\": ") + (report.recorded ? "true" : "false") + ",\n";
    json += "  \"events\": [";
    for (std::size_t i = 0; i < report.events.size(); ++i) {
        // The comma goes before each element but the first, so none is left after the last, which
        // JSON forbids. The hosts below follow the same scheme.
        json += (i == 0 ? "\n    " : ",\n    ") + eventJson(report.events[i]);
    }
    // With no events the bracket closes on the same line, giving "[]".
    json += report.events.empty() ? "],\n" : "\n  ],\n";
    json += "  \"hosts\": [";
    for (std::size_t i = 0; i < report.hosts.size(); ++i) {
        const ScanHost& host = report.hosts[i];
        const std::optional<ShownName> shown = shownName(host);
        json += i == 0 ? "\n" : ",\n";
        json += "    {\n";
        json += "      \"address\": " + quoted(scan::ipv4ToText(host.address)) + ",\n";
        json += "      \"mac\": " + quoted(scan::macToText(host.mac)) + ",\n";
        json += "      \"vendor\": " + textOrNull(host.vendor) + ",\n";
        json += "      \"names\": {\"dns\": " + textOrNull(host.names.dns) +
                ", \"mdns\": " + textOrNull(host.names.mdns) +
                ", \"netbios\": " + textOrNull(host.names.netbios) + "},\n";
        // The name to show first, repeated beside the names object so that a reader need not know
        // the order of the sources. A name of source "local" appears only here, since the names
        // object holds just the dns, mdns and netbios lookups.
        json += "      \"name\": " + textOrNull(shown ? std::optional(shown->name) : std::nullopt) +
                ",\n";
        json += "      \"name_source\": " +
                textOrNull(shown ? std::optional(shown->source) : std::nullopt) + ",\n";
        json += "      \"role\": " + textOrNull(roleKey(host.role)) + ",\n";
        // An unmarked host gives null, which keeps "not compared" apart from "unchanged".
        json += "      \"status\": " + textOrNull(host.mark ? markKey(*host.mark) : "") + ",\n";
        json += "      \"previous_mac\": " + textOrNull(host.previousMac) + ",\n";
        json += "      \"label\": " + textOrNull(host.label) + "\n";
        json += "    }";
    }
    json += report.hosts.empty() ? "]\n" : "\n  ]\n";
    json += "}\n";
    return json;
}

} // namespace trellion::cli
