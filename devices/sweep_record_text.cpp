/*
 * Turns a sweep into one compact JSON object and back, so the two directions must agree on key
 * names, role words and how a missing value looks. Writing puts null where an optional value is
 * absent, and reading takes null, a missing key or a wrong type as absent. Reading is strict about
 * the document's shape, the uid, the start time and the hosts' MACs; other fields fall back to
 * Qt's defaults.
 */
#include "devices/sweep_record_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace trellion::devices {
namespace {

QJsonValue optionalText(const std::optional<std::string>& text)
{
    // Absent becomes null and not "", so a name that is present but empty stays distinct after a
    // round trip.
    return text ? QJsonValue(QString::fromStdString(*text)) : QJsonValue();
}

std::optional<std::string> optionalTextOf(const QJsonValue& value)
{
    return value.isString() ? std::optional(value.toString().toStdString()) : std::nullopt;
}

const char* roleKey(sweep::Role role)
{
    switch (role) {
    case sweep::Role::Local:
        return "local";
    case sweep::Role::Gateway:
        return "gateway";
    case sweep::Role::None:
        break;
    }
    // Role::None is written as an empty string, which roleNamed reads back as None.
    return "";
}

sweep::Role roleNamed(const QString& key)
{
    if (key == QLatin1String("local")) {
        return sweep::Role::Local;
    }
    // An unknown or missing word becomes None and does not reject the sweep.
    return key == QLatin1String("gateway") ? sweep::Role::Gateway : sweep::Role::None;
}

} // namespace

std::string sweepRecordText(const SweepRecord& sweep)
{
    QJsonArray hosts;
    for (const sweep::SweptHost& host : sweep.hosts) {
        hosts.append(QJsonObject{
            {QStringLiteral("address"), static_cast<qint64>(host.address)},
            {QStringLiteral("mac"), QString::fromStdString(scan::macToText(host.mac))},
            {QStringLiteral("role"), QString::fromLatin1(roleKey(host.role))},
            {QStringLiteral("dns"), optionalText(host.names.dns)},
            {QStringLiteral("mdns"), optionalText(host.names.mdns)},
            {QStringLiteral("netbios"), optionalText(host.names.netbios)},
            {QStringLiteral("vendor"), optionalText(host.vendor)},
        });
    }
    const QJsonObject document{
        {QStringLiteral("uid"), QString::fromStdString(sweep.uid)},
        {QStringLiteral("started"), static_cast<qint64>(sweep.started)},
        {QStringLiteral("first"), static_cast<qint64>(sweep.first)},
        {QStringLiteral("last"), static_cast<qint64>(sweep.last)},
        {QStringLiteral("path"), QString::fromStdString(sweep.path)},
        {QStringLiteral("complete"), sweep.complete},
        {QStringLiteral("sensor"), QString::fromStdString(sweep.sensor)},
        {QStringLiteral("gateway"), sweep.gatewayAddress
                                        ? QJsonValue(static_cast<qint64>(*sweep.gatewayAddress))
                                        : QJsonValue()},
        {QStringLiteral("hosts"), hosts},
    };
    return QJsonDocument(document).toJson(QJsonDocument::Compact).toStdString();
}

std::optional<SweepRecord> sweepRecordFromText(std::string_view text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray(text.data(), static_cast<qsizetype>(text.size())), &error);
    // Valid JSON whose top level is an array is refused as well, since the fields are looked up by
    // key.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    const auto address = [](const QJsonValue& value) {
        // toInteger gives 0 for a missing or non-numeric value, so a bad address does not stop the
        // reading.
        return static_cast<scan::Ipv4>(value.toInteger());
    };
    SweepRecord sweep;
    sweep.uid = object.value(QStringLiteral("uid")).toString().toStdString();
    sweep.started = object.value(QStringLiteral("started")).toInteger();
    sweep.first = address(object.value(QStringLiteral("first")));
    sweep.last = address(object.value(QStringLiteral("last")));
    sweep.path = object.value(QStringLiteral("path")).toString().toStdString();
    sweep.complete = object.value(QStringLiteral("complete")).toBool();
    sweep.sensor = object.value(QStringLiteral("sensor")).toString().toStdString();
    // isDouble is true for any JSON number, whole ones included; null leaves gatewayAddress unset,
    // which keeps "no gateway" apart from address 0.
    if (const QJsonValue gateway = object.value(QStringLiteral("gateway")); gateway.isDouble()) {
        sweep.gatewayAddress = address(gateway);
    }
    // A missing uid reads as "" and a missing start as 0, so this one test catches absent fields
    // and empty ones.
    if (sweep.uid.empty() || sweep.started <= 0) {
        return std::nullopt;
    }
    // A missing or empty host list gives no turns of the loop: a sweep that nobody answered is
    // still a valid record.
    for (const QJsonValue& each : object.value(QStringLiteral("hosts")).toArray()) {
        const QJsonObject entry = each.toObject();
        const std::optional<scan::MacAddress> mac =
            scan::parseMac(entry.value(QStringLiteral("mac")).toString().toStdString());
        if (!mac) {
            // One unreadable MAC drops the whole record, so a sweep is never returned with some of
            // its hosts left out.
            return std::nullopt;
        }
        sweep::SweptHost host;
        host.address = address(entry.value(QStringLiteral("address")));
        host.mac = *mac;
        host.role = roleNamed(entry.value(QStringLiteral("role")).toString());
        host.names.dns = optionalTextOf(entry.value(QStringLiteral("dns")));
        host.names.mdns = optionalTextOf(entry.value(QStringLiteral("mdns")));
        host.names.netbios = optionalTextOf(entry.value(QStringLiteral("netbios")));
        host.vendor = optionalTextOf(entry.value(QStringLiteral("vendor")));
        sweep.hosts.push_back(std::move(host));
    }
    return sweep;
}

} // namespace trellion::devices
