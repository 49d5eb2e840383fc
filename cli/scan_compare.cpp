/*
 * Reads a sweep saved as JSON and marks the hosts of a new sweep against it. loadPreviousSweep
 * limits the size and passes the text to readPreviousSweep, which accepts the file as a whole or
 * refuses it at the first bad host with a sentence for the user. markAgainst then matches hosts by
 * address and compares their MAC addresses, and markDescription puts a mark into words.
 */
#include "cli/scan_compare.h"

#include "cli/scan_json.h"
#include "mac_vendors/mac_vendors.h"
#include "scan/foreign_text.h"
#include "scan/mac_address.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <fstream>
#include <map>

namespace trellion::cli {
namespace {

// A missing key, a null and a value of another type all give nothing, so optional fields need no
// check of their own.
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

// An entry of the file as a sentence may quote it: shown safely, and short.
std::string quotedEntry(const std::string& text)
{
    // Counted in bytes: an entry of 100 bytes is cut to its first 40 plus three dots before it is
    // made fit to show.
    constexpr std::size_t Longest = 40;
    return "\"" + scan::shownText(text.size() > Longest ? text.substr(0, Longest) + "..." : text) +
           "\"";
}

} // namespace

std::variant<PreviousSweep, std::string> readPreviousSweep(const std::string& json,
                                                           const std::string& name)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
    // For a document that is no object this gives an empty one, so the lookups below can run
    // before the result is known to be good.
    const QJsonObject root = document.object();
    if (error.error != QJsonParseError::NoError || !document.isObject() ||
        root.value(key("format")).toString() != key(JsonFormatName) ||
        !root.value(key("hosts")).isArray()) {
        return "The file " + scan::shownText(name) +
               " is not a sweep saved by trellion-scan --format json.";
    }
    // A version that is missing or not a whole number reads as -1, and the sentence then shows -1.
    if (root.value(key("version")).toInt(-1) != JsonFormatVersion) {
        return "The file " + scan::shownText(name) +
               " is a sweep in another version of the JSON format (" +
               std::to_string(root.value(key("version")).toInt(-1)) + ", this one reads " +
               std::to_string(JsonFormatVersion) + ").";
    }
    PreviousSweep previous;
    std::map<scan::Ipv4, std::size_t> seen; // address: the host that gave it, counted from 1
    const QJsonArray hosts = root.value(key("hosts")).toArray();
    for (qsizetype i = 0; i < hosts.size(); ++i) {
        const QJsonObject object = hosts[i].toObject();
        const std::string which = " (host " + std::to_string(i + 1) + ").";
        const std::optional<std::string> addressText = textOf(object.value(key("address")));
        const std::optional<std::string> macText = textOf(object.value(key("mac")));
        if (!addressText) {
            return "The file " + scan::shownText(name) + " holds a host without an address" + which;
        }
        const std::optional<scan::Ipv4> address = scan::parseIpv4(*addressText);
        if (!address) {
            return "The file " + scan::shownText(name) + " holds a host whose address " +
                   quotedEntry(*addressText) + " is not four decimal numbers joined by dots" +
                   which;
        }
        if (!macText) {
            return "The file " + scan::shownText(name) + " holds a host without a MAC address" +
                   which;
        }
        const std::optional<scan::MacAddress> mac = scan::parseMac(*macText);
        if (!mac) {
            return "The file " + scan::shownText(name) + " holds a host whose MAC address " +
                   quotedEntry(*macText) + " is not six hexadecimal bytes joined by - or :" + which;
        }
        // emplace keeps the first entry, so first->second is the number of the earlier host. If
        // hosts 3 and 7 share an address, the sentence names 3 and 7.
        if (const auto [first, fresh] = seen.emplace(*address, i + 1); !fresh) {
            return "The file " + scan::shownText(name) + " lists " + scan::ipv4ToText(*address) +
                   " twice (hosts " + std::to_string(first->second) + " and " +
                   std::to_string(i + 1) + ").";
        }
        // A saved comparison can hold rows for hosts that were already gone. They are checked like
        // the others but not kept, since they did not answer that sweep and would otherwise be
        // reported gone again.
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
        // The name is kept only when the file says its source is local; for other sources just the
        // separate names above are taken.
        if (textOf(object.value(key("name_source"))) == std::optional<std::string>("local")) {
            host.ownName = textOf(object.value(key("name")));
        }
        const std::optional<std::string> role = textOf(object.value(key("role")));
        // A missing or unknown role counts as none and does not refuse the file.
        host.role = role == std::optional<std::string>("local")     ? Role::Local
                    : role == std::optional<std::string>("gateway") ? Role::Gateway
                                                                    : Role::None;
        previous.hosts.push_back(std::move(host));
    }
    return previous;
}

std::variant<PreviousSweep, std::string> loadPreviousSweep(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    // One byte more than the limit: if the buffer fills, the file is too large, and no more of it
    // needs to be read to know that.
    std::string text(PreviousSweepSizeLimit + 1, '\0');
    if (file) {
        file.read(text.data(), static_cast<std::streamsize>(text.size()));
    }
    // A file shorter than the buffer sets the fail bit together with the end-of-file bit, which is
    // the normal case. Failure without end of file means that it could not be opened or read.
    if (!file && !file.eof()) {
        return "The previous sweep " + scan::shownText(path) + " cannot be read.";
    }
    // Cuts the unused zero bytes off. An empty file becomes empty text, which readPreviousSweep
    // refuses as no saved sweep.
    text.resize(static_cast<std::size_t>(file.gcount()));
    if (text.size() > PreviousSweepSizeLimit) {
        return "The previous sweep " + scan::shownText(path) + " holds more than " +
               std::to_string(PreviousSweepSizeLimit / (1024 * 1024)) +
               " MiB, more than any sweep saved by trellion-scan --format json; it is not read.";
    }
    return readPreviousSweep(text, path);
}

void markAgainst(ScanReport& report, const PreviousSweep& previous)
{
    // Points into previous.hosts, which stays unchanged while the map is in use.
    std::map<scan::Ipv4, const ScanHost*> before;
    for (const ScanHost& host : previous.hosts) {
        before.emplace(host.address, &host);
    }
    for (ScanHost& host : report.hosts) {
        const auto found = before.find(host.address);
        if (found == before.end()) {
            host.mark = Mark::New;
            continue;
        }
        if (found->second->mac == host.mac) {
            host.mark = Mark::Unchanged;
        } else {
            host.mark = Mark::Changed;
            host.previousMac = scan::macToText(found->second->mac);
        }
        // Takes matched addresses out, so that what is left after the loop are the hosts that did
        // not answer this time.
        before.erase(found);
    }
    for (const auto& [number, host] : before) {
        // An address outside this sweep's range was not asked, so its silence says nothing. After
        // a sweep of .1 to .254, one of .1 to .100 does not call .150 gone.
        if (number < report.first || number > report.last) {
            continue;
        }
        ScanHost gone = *host;
        gone.mark = Mark::Gone;
        gone.previousMac.reset();
        report.hosts.push_back(std::move(gone));
    }
    // The gone hosts were appended at the end, so sorting puts them among the others.
    sortByAddress(report.hosts);
}

std::string markDescription(const ScanHost& host)
{
    // A host without a mark gives empty text, as an unchanged one does.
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
