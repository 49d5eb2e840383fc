// The event rule without a database: each row is what the store knew of a network, what one
// sweep saw, and the events, marks and absences that sweep gives (docs/devices.md). The sweeps
// are written as in the device store's tests; the known devices as "OCTET=NAME", "-OCTET=NAME"
// for one not present (last seen at that address), "OCTET=NAME'" for one seen a sweep earlier
// than the others.
#include "devices/event_rule.h"
#include "devices/store_fixture.h"

#include <QTest>

using namespace trellion;
using namespace trellion::devices;
using namespace trellion::devices::testing;

namespace {

// Time of the sweep in both tests. Devices known beforehand are dated a few minutes earlier, so
// the sweep is later than all of them.
constexpr Time Start = 1'700'000'000;

// Turns a row's text into the state the rule starts from. Ranges and devices are separated by
// spaces, so "1=G -13=C" gives two devices, the second not present. The text is not validated: a
// range without "-" or a device without "=" would index past the end of its split list.
NetworkBefore networkBefore(const QString& known, const QString& asked, const QString& gateway,
                            bool first)
{
    NetworkBefore before;
    before.networkId = 1;
    before.subnet = "198.51.100.0/24";
    before.firstSweep = first;
    // With an empty name the former gateway MAC stays unset, which is how most rows leave the
    // gateway out of the question.
    if (!gateway.isEmpty()) {
        before.formerGatewayMac = macNamed(gateway);
    }
    // Skipping empty parts makes an empty text mean no ranges; otherwise it would yield one empty
    // part, and ends[1] would not exist.
    for (const QString& range : asked.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList ends = range.split(QLatin1Char('-'));
        before.askedBefore.emplace_back(labAddress(ends[0].toInt()), labAddress(ends[1].toInt()));
    }
    // Ids count from 1 in the order written, and the devices keep that order, so a test can reach
    // one by its position.
    std::int64_t id = 0;
    for (QString entry : known.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        Device device;
        device.id = ++id;
        device.networkId = 1;
        device.subnet = before.subnet;
        // Presence and age are read while the entry still carries its "-" and "'"; both marks are
        // stripped only afterwards.
        device.present = !entry.startsWith(QLatin1Char('-'));
        device.firstSeen = device.lastSeen =
            entry.endsWith(QLatin1Char('\'')) ? Start - 600 : Start - 300;
        // Without this, "-13" would parse as a negative octet and "B'" would be taken for the
        // device's name.
        entry.remove(QLatin1Char('-')).remove(QLatin1Char('\''));
        const QStringList parts = entry.split(QLatin1Char('='));
        device.lastAddress = labAddress(parts[0].toInt());
        device.mac = macNamed(parts[1]);
        before.devices.push_back(device);
    }
    return before;
}

// Carries a written sweep over into the rule's input. The hosts go through answeringHosts instead
// of being copied like the other fields.
SweepSeen seenOf(const SweepRecord& sweep)
{
    SweepSeen seen;
    seen.started = sweep.started;
    seen.first = sweep.first;
    seen.last = sweep.last;
    seen.complete = sweep.complete;
    seen.gatewayAddress = sweep.gatewayAddress;
    seen.hosts = answeringHosts(sweep);
    return seen;
}

} // namespace

class TestEventRule final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void eventsAndMarksOfOneSweep_data()
    {
        QTest::addColumn<QString>("known");
        QTest::addColumn<QString>("asked");   // the ranges earlier whole sweeps asked
        QTest::addColumn<QString>("gateway"); // the network's gateway MAC when it was another
        QTest::addColumn<bool>("first");      // the network's first sweep
        QTest::addColumn<QString>("sweep");
        QTest::addColumn<QString>("events"); // sorted
        QTest::addColumn<QString>("marks");  // by address
        QTest::addColumn<QString>("absent"); // sorted
        // Values are streamed in the order the columns were added above, and QtTest checks each
        // one's type against its column, so a new column needs its place in both.
        const auto row = [](const char* name, const char* known, const char* asked,
                            const char* gateway, bool first, const char* sweep, const char* events,
                            const char* marks, const char* absent) {
            QTest::newRow(name) << QString::fromLatin1(known) << QString::fromLatin1(asked)
                                << QString::fromLatin1(gateway) << first
                                << QString::fromLatin1(sweep) << QString::fromLatin1(events)
                                << QString::fromLatin1(marks) << QString::fromLatin1(absent);
        };
        row("a network's first sweep only takes stock", "", "", "", true, "1-254: 1=G 7=A", "", "",
            "");
        row("new", "1=G 7=A", "1-254", "", false, "1-254: 1=G 7=A 14=N", "new@14=N",
            "1=unchanged 7=unchanged 14=new", "");
        // Address 40 lies outside the asked 1-10, so N gets neither event nor mark, unlike 14 in
        // the row before.
        row("an address no whole sweep asked takes its device into stock", "1=G 7=A", "1-10", "",
            false, "1-254: 1=G 7=A 40=N", "", "1=unchanged 7=unchanged", "");
        row("gone", "1=G 7=A 13=C", "1-254", "", false, "1-254: 1=G 7=A", "gone@13=C",
            "1=unchanged 7=unchanged 13=gone(C)", "C");
        // Only 5-9 was asked, so the silence of 1 and 13 proves nothing and they get no mark
        // either.
        row("a sub-range marks nothing outside it gone", "1=G 7=A 13=C", "1-254", "", false,
            "5-9: 7=A", "", "7=unchanged", "");
        row("a stopped sweep marks nothing gone", "1=G 7=A 13=C", "1-254", "", false,
            "stopped 1-254: 1=G 7=A", "", "1=unchanged 7=unchanged", "");
        // The device is back, yet the mark on its address reads new: events follow the device,
        // marks the address.
        row("back", "1=G 7=A -13=C", "1-254", "", false, "1-254: 1=G 7=A 13=C", "back@13=C",
            "1=unchanged 7=unchanged 13=new", "");
        // B answers at 9, so it is not absent, although its old address 8 is marked gone.
        row("address changed, the old address marked gone but not its device", "1=G 7=A 8=B",
            "1-254", "", false, "1-254: 1=G 7=A 9=B", "address-changed@9=B<8",
            "1=unchanged 7=unchanged 8=gone(B) 9=new", "");
        row("mac changed: the MAC before is replaced, not gone", "1=G 7=A 12=C", "1-254", "", false,
            "1-254: 1=G 7=A 12=X", "mac-changed@12=X<C", "1=unchanged 7=unchanged 12=changed<C",
            "C");
        // The answer from X at 12 shows by itself that C was replaced, so this does not wait for a
        // complete sweep.
        row("a stopped sweep still takes the replaced MAC away", "1=G 7=A 12=C", "1-254", "", false,
            "stopped 1-254: 1=G 7=A 12=X", "mac-changed@12=X<C",
            "1=unchanged 7=unchanged 12=changed<C", "C");
        // C was last seen at 32, which X holds now. Its return there counts as a changed MAC with
        // "again", not as back.
        row("a MAC back at the address it had: a flip-flop", "1=G 7=A -32=C 32=X", "1-254", "",
            false, "1-254: 1=G 7=A 32=C", "mac-changed@32=C<X again",
            "1=unchanged 7=unchanged 32=changed<X", "X");
        row("gateway changed", "1=G 7=A 8=B", "1-254", "G", false, "1-254: 1=Z 7=A 8=B",
            "gateway-changed@1=Z<G", "1=changed<G 7=unchanged 8=unchanged", "G");
        // Z answers at 1 and 7 but counts once, at the gateway's address 1, so 7 gets no mark.
        row("a MAC answering for several addresses is taken at the gateway's", "1=G 8=B", "1-254",
            "G", false, "1-254: 1=Z 7=Z 8=B", "gateway-changed@1=Z<G", "1=changed<G 8=unchanged",
            "G");
        // A was seen 300 seconds before the sweep and B 600, so A holds address 8. B answering
        // makes the mark changed<A, but the event is A gone, since B was already known there.
        row("two present devices claim an address: the latest seen holds it", "8=A 8=B'", "1-254",
            "", false, "1-254: 8=B", "gone@8=A", "8=changed<A", "A");
        // C is absent because X replaced it, D because it fell silent; B only moved and stays
        // present.
        row("several at once", "1=G 7=A 8=B 12=C 13=D", "1-254", "", false,
            "1-254: 1=G 7=A 9=B 12=X 14=N",
            "address-changed@9=B<8 gone@13=D mac-changed@12=X<C new@14=N",
            "1=unchanged 7=unchanged 8=gone(B) 9=new 12=changed<C 13=gone(D) 14=new", "C D");
    }

    void eventsAndMarksOfOneSweep()
    {
        QFETCH(QString, known);
        QFETCH(QString, asked);
        QFETCH(QString, gateway);
        QFETCH(bool, first);
        QFETCH(QString, sweep);
        QFETCH(QString, events);
        QFETCH(QString, marks);
        QFETCH(QString, absent);
        const NetworkBefore before = networkBefore(known, asked, gateway, first);
        const SweepFindings found = findingsOf(before, seenOf(sweepFrom(sweep, Start)));
        // Candidates for turning MACs back into the rows' short names. The former gateway is added
        // because a row could name it nowhere else.
        const QStringList names = namesIn(known) + namesIn(sweep) + QStringList{gateway};

        QStringList gotEvents;
        for (const DeviceEvent& event : found.events) {
            QCOMPARE(event.time, Start);
            QCOMPARE(event.networkId, before.networkId);
            gotEvents << eventText(event, names);
        }
        // Sorted because the order of events is not under test; the expected text is written in
        // the same order.
        gotEvents.sort();
        QCOMPARE(gotEvents.join(QLatin1Char(' ')), events);

        QStringList gotMarks;
        for (const AddressMark& mark : found.marks) {
            // Indexed by the status's numeric value, so this list must keep the order of the
            // enumerators.
            static const char* const keys[] = {"new", "gone", "changed", "unchanged"};
            QString text = QString::number(mark.address & 0xFF) + QLatin1Char('=') +
                           QLatin1String(keys[static_cast<int>(mark.status)]);
            if (mark.previousMac) {
                text += QLatin1Char('<') + nameOf(*mark.previousMac, names);
            }
            if (mark.goneDevice) {
                text += QLatin1Char('(') + nameOf(mark.goneDevice->mac, names) + QLatin1Char(')');
            }
            gotMarks << text;
        }
        // Not sorted first, unlike the events: the marks must already come in address order.
        QCOMPARE(gotMarks.join(QLatin1Char(' ')), marks);

        QStringList gotAbsent;
        for (const std::string& mac : found.nowAbsent) {
            gotAbsent << nameOf(mac, names);
        }
        gotAbsent.sort();
        QCOMPARE(gotAbsent.join(QLatin1Char(' ')), absent);
    }

    // Checks the fields that the table's short texts leave out.
    void eventsCarryTheDeviceAsTheSweepLeftIt()
    {
        // A known device that comes back tells its label, and the names the sweep gave on top
        // of those it had.
        NetworkBefore before =
            networkBefore(QStringLiteral("1=G -13=C"), QStringLiteral("1-254"), {}, false);
        // Index 1 is C in the known devices, and also in the sweep's hosts below, as it is written
        // second in both texts.
        before.devices[1].label = "Printer";
        before.devices[1].names.dns = "old.lab.test";
        before.devices[1].names.netbios = "PRN";
        SweepRecord sweep = sweepFrom(QStringLiteral("1-254: 1=G 13=C"), Start);
        sweep.hosts[1].names.dns = "printer.lab.test";
        sweep.hosts[1].vendor = "Example Vendor";
        const SweepFindings found = findingsOf(before, seenOf(sweep));
        QCOMPARE(found.events.size(), std::size_t(1));
        const DeviceEvent& back = found.events[0];
        QCOMPARE(back.kind, EventKind::Back);
        QCOMPARE(back.label, std::optional<std::string>("Printer"));
        // The sweep's DNS name replaces the old one, the NetBIOS name it did not give is kept, and
        // the name neither side had stays empty.
        QCOMPARE(back.names, (names::HostNames{"printer.lab.test", std::nullopt, "PRN"}));
        QCOMPARE(back.vendor, std::optional<std::string>("Example Vendor"));
    }
};

// Runs without an application object, as nothing here needs an event loop.
QTEST_APPLESS_MAIN(TestEventRule)
#include "test_event_rule.moc"
