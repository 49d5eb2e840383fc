#include "cli/scan_compare.h"

#include "cli/scan_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <map>

namespace trellion::cli {
namespace {

std::optional<std::string> textOf(const QJsonValue& value)
{
    if (!value.isString()) {
        return std::nullopt;
    }
    return value.toString().toStdString();
}

QString key(const char* text)
{
    return QString::fromLatin1(text);
}

// MAC texts compare by their bytes: upper or lower case, '-' or ':'.
bool sameMac(const std::string& a, const std::string& b)
{
    const auto macA = vendor::parseMac(a);
    const auto macB = vendor::parseMac(b);
    return macA && macB ? *macA == *macB : a == b;
}

} // namespace

std::variant<PreviousSweep, std::string> readPreviousSweep(const std::string& json,
                                                           const std::string& name)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
    const QJsonObject root = document.object();
    if (error.error != QJsonParseError::NoError || !document.isObject() ||
        root.value(key("format")).toString() != key(JsonFormatName) ||
        !root.value(key("hosts")).isArray()) {
        return "The file " + name + " is not a sweep saved by trellion-scan --format json.";
    }
    if (root.value(key("version")).toInt(-1) != JsonFormatVersion) {
        return "The file " + name + " is a sweep in another version of the JSON format (" +
               std::to_string(root.value(key("version")).toInt(-1)) + ", this one reads " +
               std::to_string(JsonFormatVersion) + ").";
    }
    PreviousSweep previous;
    for (const QJsonValue& entry : root.value(key("hosts")).toArray()) {
        const QJsonObject object = entry.toObject();
        const std::optional<std::string> address = textOf(object.value(key("address")));
        const std::optional<std::string> mac = textOf(object.value(key("mac")));
        if (!address || !mac || ipv4FromText(*address) == 0xFFFFFFFFu) {
            return "The file " + name + " holds a host without a valid address or MAC address.";
        }
        if (textOf(object.value(key("status"))) == std::optional<std::string>("gone")) {
            continue;
        }
        ScanHost host;
        host.address = *address;
        host.mac = *mac;
        host.vendor = textOf(object.value(key("vendor")));
        const QJsonObject names = object.value(key("names")).toObject();
        host.names.dns = textOf(names.value(key("dns")));
        host.names.mdns = textOf(names.value(key("mdns")));
        host.names.netbios = textOf(names.value(key("netbios")));
        if (textOf(object.value(key("name_source"))) == std::optional<std::string>("local")) {
            host.ownName = textOf(object.value(key("name")));
        }
        const std::optional<std::string> role = textOf(object.value(key("role")));
        host.role = role == std::optional<std::string>("local")     ? Role::Local
                    : role == std::optional<std::string>("gateway") ? Role::Gateway
                                                                    : Role::None;
        const std::optional<ShownName> shown = shownName(host);
        host.reportRow = {host.address, shown ? shown->name : std::string(), host.mac, ""};
        previous.hosts.push_back(std::move(host));
    }
    return previous;
}

void markAgainst(ScanReport& report, const PreviousSweep& previous)
{
    std::map<std::string, const ScanHost*> before;
    for (const ScanHost& host : previous.hosts) {
        before.emplace(host.address, &host);
    }
    for (ScanHost& host : report.hosts) {
        const auto found = before.find(host.address);
        if (found == before.end()) {
            host.mark = Mark::New;
            continue;
        }
        if (sameMac(found->second->mac, host.mac)) {
            host.mark = Mark::Unchanged;
        } else {
            host.mark = Mark::Changed;
            host.previousMac = found->second->mac;
        }
        before.erase(found);
    }
    for (const auto& [address, host] : before) {
        const Ipv4 number = ipv4FromText(address);
        if (number < report.first || number > report.last) {
            continue;
        }
        ScanHost gone = *host;
        gone.mark = Mark::Gone;
        gone.previousMac.reset();
        report.hosts.push_back(std::move(gone));
    }
    sortByAddress(report.hosts);
}

std::string markDescription(const ScanHost& host)
{
    if (!host.mark) {
        return {};
    }
    switch (*host.mark) {
    case Mark::New:
        return "New since the previous sweep";
    case Mark::Gone:
        return "Gone since the previous sweep";
    case Mark::Changed:
        return "MAC address changed since the previous sweep (was " +
               host.previousMac.value_or("") + ")";
    case Mark::Unchanged:
        break;
    }
    return {};
}

} // namespace trellion::cli
