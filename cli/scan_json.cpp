#include "cli/scan_json.h"

#include <cstdio>

namespace trellion::cli {
namespace {

std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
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
            if (byte < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

std::string textOrNull(const std::optional<std::string>& text)
{
    return text ? quoted(*text) : "null";
}

std::string textOrNull(const char* text)
{
    return *text != '\0' ? quoted(text) : "null";
}

} // namespace

std::string formatJson(const ScanReport& report, const std::string& programVersion)
{
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", report.seconds);
    std::string json = "{\n";
    json += "  \"format\": " + quoted(JsonFormatName) + ",\n";
    json += "  \"version\": " + std::to_string(JsonFormatVersion) + ",\n";
    json += "  \"program_version\": " + quoted(programVersion) + ",\n";
    json += "  \"started\": " + quoted(report.started) + ",\n";
    json += "  \"range\": {\"first\": " + quoted(ipv4ToText(report.first)) +
            ", \"last\": " + quoted(ipv4ToText(report.last)) + "},\n";
    json += "  \"path\": " + quoted(report.path) + ",\n";
    json += "  \"seconds\": " + std::string(seconds) + ",\n";
    json += "  \"compared_with\": " + textOrNull(report.comparedWith) + ",\n";
    json += "  \"hosts\": [";
    for (std::size_t i = 0; i < report.hosts.size(); ++i) {
        const ScanHost& host = report.hosts[i];
        const std::optional<ShownName> shown = shownName(host);
        json += i == 0 ? "\n" : ",\n";
        json += "    {\n";
        json += "      \"address\": " + quoted(host.address) + ",\n";
        json += "      \"mac\": " + quoted(host.mac) + ",\n";
        json += "      \"vendor\": " + textOrNull(host.vendor) + ",\n";
        json += "      \"names\": {\"dns\": " + textOrNull(host.names.dns) +
                ", \"mdns\": " + textOrNull(host.names.mdns) +
                ", \"netbios\": " + textOrNull(host.names.netbios) + "},\n";
        json += "      \"name\": " + textOrNull(shown ? std::optional(shown->name) : std::nullopt) +
                ",\n";
        json += "      \"name_source\": " +
                textOrNull(shown ? std::optional(shown->source) : std::nullopt) + ",\n";
        json += "      \"role\": " + textOrNull(roleKey(host.role)) + ",\n";
        json += "      \"status\": " + textOrNull(host.mark ? markKey(*host.mark) : "") + ",\n";
        json += "      \"previous_mac\": " + textOrNull(host.previousMac) + "\n";
        json += "    }";
    }
    json += report.hosts.empty() ? "]\n" : "\n  ]\n";
    json += "}\n";
    return json;
}

} // namespace trellion::cli
