#pragma once

// Sweeps for the device store's tests, written as short texts:
//   "[CONDITION ...]FIRST-LAST: OCTET=NAME ..."   e.g. "1-254: 1=G 7=A 13=C"
// Addresses are 198.51.100.OCTET; the gateway is 198.51.100.1; NAME stands for the MAC
// 00-00-5E-00-53-xx (the documentation block) made from its letters. The conditions, decided
// by isWholeSweep: "stopped", "path-failed", "adapter-down" (this machine's adapter on the
// network has no carrier when the sweep ends), "down-at-start" (nor when it begins),
// "own=OCTET" (it is connected with the address 198.51.100.OCTET/24 at both ends). Without
// them the adapter table is unknown.
#include "devices/device_store.h"
#include "devices/sweep_wholeness.h"

#include <QStringList>
#include <sqlite3.h>
#include <string>

namespace trellion::devices::testing {

inline scan::MacAddress macBytesNamed(const QString& name)
{
    unsigned value = 0;
    for (const QChar c : name) {
        value = value * 31 + c.unicode();
    }
    return {0x00,
            0x00,
            0x5E,
            0x00,
            static_cast<std::uint8_t>((value >> 8) & 0xFF),
            static_cast<std::uint8_t>(value & 0xFF)};
}

inline std::string macNamed(const QString& name)
{
    return scan::macToText(macBytesNamed(name));
}

inline scan::Ipv4 labAddress(int octet)
{
    return scan::ipv4FromText("198.51.100." + std::to_string(octet));
}

inline SweepRecord sweepFrom(const QString& text, Time started)
{
    SweepRecord sweep;
    sweep.started = started;
    sweep.path = "raw";
    sweep.gatewayAddress = labAddress(1);
    QString rest = text.trimmed();
    SweepConditions conditions;
    const auto adapter = [](const std::string& address) {
        platform::AdapterRecord lan0;
        lan0.index = 2;
        lan0.name = "lan0";
        lan0.address = address;
        lan0.mask = address == "0.0.0.0" ? "0.0.0.0" : "255.255.255.0";
        return std::vector<platform::AdapterRecord>{lan0};
    };
    for (;;) {
        const QString word = rest.section(QLatin1Char(' '), 0, 0);
        if (word == QLatin1String("stopped")) {
            conditions.stopped = true;
        } else if (word == QLatin1String("path-failed")) {
            conditions.pathFailed = true;
        } else if (word == QLatin1String("adapter-down")) {
            conditions.adaptersAtEnd = adapter("0.0.0.0");
        } else if (word == QLatin1String("down-at-start")) {
            conditions.adaptersAtStart = adapter("0.0.0.0");
        } else if (word.startsWith(QLatin1String("own="))) {
            const std::string own = scan::ipv4ToText(labAddress(word.mid(4).toInt()));
            conditions.adaptersAtStart = conditions.adaptersAtEnd = adapter(own);
        } else {
            break;
        }
        rest = rest.section(QLatin1Char(' '), 1);
    }
    const qsizetype colon = rest.indexOf(QLatin1Char(':'));
    const QStringList range = rest.left(colon).split(QLatin1Char('-'));
    sweep.first = labAddress(range[0].toInt());
    sweep.last = labAddress(range[1].toInt());
    for (const QString& host : rest.mid(colon + 1).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList parts = host.split(QLatin1Char('='));
        sweep::SweptHost swept;
        swept.address = labAddress(parts[0].toInt());
        swept.mac = macBytesNamed(parts[1]);
        sweep.hosts.push_back(swept);
    }
    sweep.complete = isWholeSweep(conditions, sweep);
    return sweep;
}

// The same sweep on the steps-th /24 after the lab's (198.51.100.0/24): another segment.
inline SweepRecord onNextSubnet(SweepRecord sweep, int steps)
{
    const auto by = static_cast<scan::Ipv4>(steps) * 256U;
    sweep.first += by;
    sweep.last += by;
    if (sweep.gatewayAddress) {
        *sweep.gatewayAddress += by;
    }
    for (sweep::SweptHost& host : sweep.hosts) {
        host.address += by;
    }
    return sweep;
}

// The NAMEs of "OCTET=NAME" entries in texts such as the sweeps above.
inline QStringList namesIn(const QString& text)
{
    QStringList names;
    for (const QString& entry : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (const qsizetype equals = entry.indexOf(QLatin1Char('=')); equals >= 0) {
            names << entry.mid(equals + 1).remove(QLatin1Char('\''));
        }
    }
    return names;
}

// The NAME whose MAC mac is, or the MAC itself.
inline QString nameOf(const std::string& mac, const QStringList& names)
{
    for (const QString& name : names) {
        if (!name.isEmpty() && macNamed(name) == mac) {
            return name;
        }
    }
    return QString::fromStdString(mac);
}

// "kind@OCTET=NAME" with "<NAME" (the MAC before) or "<OCTET" (the address before), and
// " again" when the MAC had answered at that address before the one it replaces.
inline QString eventText(const DeviceEvent& event, const QStringList& names)
{
    const auto nameOf = [&](const std::string& mac) {
        return testing::nameOf(mac, names);
    };
    QString text = QString::fromLatin1(eventKey(event.kind)) + QLatin1Char('@') +
                   QString::number(event.address & 0xFF) + QLatin1Char('=') + nameOf(event.mac);
    if (event.previous) {
        const std::optional<scan::Ipv4> before = scan::parseIpv4(*event.previous);
        text +=
            QLatin1Char('<') + (before ? QString::number(*before & 0xFF) : nameOf(*event.previous));
    }
    if (event.returned) {
        text += QLatin1String(" again");
    }
    return text;
}

inline std::int64_t countRows(sqlite3* db, const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    std::int64_t count = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        count = sqlite3_column_int64(statement, 0);
    }
    sqlite3_finalize(statement);
    return count;
}

} // namespace trellion::devices::testing
