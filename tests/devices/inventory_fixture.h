#pragma once

// A week of hourly sweeps for the Devices view's tests, kept as the list it was recorded from,
// so that a test can say what the store must answer without reading it:
//   G (.1, the gateway) and A (.7, "files.lab.test", vendor "Example Vendor") answer every
//   sweep; B (.9, mDNS "printer.local") answers on even days only; D (.100) answers the first
//   three days, then is gone; N (.10) answers the last sweep only (new). Every fifth hour has
//   no sweep; the sweep at hour 30 is stopped (not whole) and sees A alone.
#include "devices/store_fixture.h"

#include <QString>
#include <vector>

namespace trellion::devices::testing {

struct FixtureSweep
{
    Time started = 0;
    QString text; // as sweepFrom reads it
};

struct InventoryFixture
{
    // The first sweep's hour: an hour boundary, so that each sweep lies 10 minutes into its hour.
    Time firstHour = 0;
    int hours = 7 * 24;
    std::vector<FixtureSweep> sweeps;

    explicit InventoryFixture(Time lastHourStart)
        : firstHour(lastHourStart - static_cast<Time>(7 * 24 - 1) * 3600)
    {
        for (int hour = 0; hour < hours; ++hour) {
            const bool last = hour == hours - 1;
            if (hour % 5 == 4 && !last) {
                continue;
            }
            const Time started = firstHour + static_cast<Time>(hour) * 3600 + 600;
            if (hour == 30) {
                sweeps.push_back({started, QStringLiteral("stopped 1-254: 7=A")});
                continue;
            }
            QString text = QStringLiteral("1-254: 1=G 7=A");
            if ((hour / 24) % 2 == 0) {
                text += QStringLiteral(" 9=B");
            }
            if (hour < 3 * 24) {
                text += QStringLiteral(" 100=D");
            }
            if (last) {
                text += QStringLiteral(" 10=N");
            }
            sweeps.push_back({started, text});
        }
    }

    // Whether the device NAME answered in the fixture's hour, and whether that hour had a whole
    // sweep: from the list, not the store.
    bool seen(const QString& name, int hour) const
    {
        for (const FixtureSweep& sweep : sweeps) {
            if ((sweep.started - firstHour) / 3600 == hour && namesIn(sweep.text).contains(name)) {
                return true;
            }
        }
        return false;
    }
    bool swept(int hour) const
    {
        for (const FixtureSweep& sweep : sweeps) {
            if ((sweep.started - firstHour) / 3600 == hour && !sweep.text.startsWith(u"stopped")) {
                return true;
            }
        }
        return false;
    }
    Time lastSweep() const { return sweeps.back().started; }

    // Records every sweep into the store, with names and a vendor; empty or the store's words.
    std::string record(DeviceStore& store) const
    {
        for (const FixtureSweep& sweep : sweeps) {
            SweepRecord record = sweepFrom(sweep.text, sweep.started);
            for (sweep::SweptHost& host : record.hosts) {
                if (host.mac == macBytesNamed(QStringLiteral("A"))) {
                    host.names.dns = "files.lab.test";
                    host.vendor = "Example Vendor";
                } else if (host.mac == macBytesNamed(QStringLiteral("B"))) {
                    host.names.mdns = "printer.local";
                }
            }
            auto recorded = store.record(record);
            if (const auto* error = std::get_if<StoreError>(&recorded)) {
                return error->message;
            }
        }
        return {};
    }
};

} // namespace trellion::devices::testing
