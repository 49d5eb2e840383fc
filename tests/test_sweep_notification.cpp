// The notices of the events that interrupt someone, and the one notification of a sweep built
// on them: what watch and the window send when a sweep finds nothing worth telling, one change,
// several of one kind or a mix.
#include "notify/event_notice.h"
#include "notify/sweep_notification.h"

#include <QTest>

using namespace trellion;
using devices::DeviceEvent;
using devices::EventKind;
using notify::Urgency;

// Lets these types be test table columns and be read back with QFETCH. The macro specialises a Qt
// template, so it stands at global scope, outside the unnamed namespace, with the full type names.
Q_DECLARE_METATYPE(std::vector<trellion::devices::DeviceEvent>)
Q_DECLARE_METATYPE(trellion::notify::Urgency)

namespace {

DeviceEvent anEvent(EventKind kind, int octet, std::optional<std::string> previous = std::nullopt)
{
    DeviceEvent made;
    made.subnet = "198.51.100.0/24";
    made.kind = kind;
    char mac[32];
    std::snprintf(mac, sizeof mac, "02-00-C6-33-64-%02X", octet);
    made.mac = mac;
    made.address = scan::ipv4FromText("198.51.100." + std::to_string(octet));
    made.previous = std::move(previous);
    return made;
}

DeviceEvent fresh(int octet)
{
    return anEvent(EventKind::New, octet);
}

// The previous MAC is the same for all octets and differs from what anEvent builds, so the event
// describes a real change.
DeviceEvent otherMac(int octet)
{
    return anEvent(EventKind::MacChanged, octet, "02-00-00-00-00-01");
}

DeviceEvent gateway()
{
    return anEvent(EventKind::GatewayChanged, 1, "02-00-C6-33-64-99");
}

// Expected texts for the grouped notices are taken from noticeFor itself, whose wording the first
// slot below checks in full. The optional is used without a check, so pass a kind that has a
// notice: New, MacChanged or GatewayChanged. The same holds for bodyOf.
QString summaryOf(const DeviceEvent& told)
{
    return QString::fromStdString(notify::noticeFor(told)->summary);
}

QString bodyOf(const DeviceEvent& told)
{
    return QString::fromStdString(notify::noticeFor(told)->body);
}

} // namespace

class TestSweepNotification final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // One event is changed step by step, so the order of the steps matters: the previous MAC stays
    // throughout, the label has to be reset before the next texts are compared, and the returned
    // mark stays set to the end.
    void noticesForTheEventsThatInterrupt()
    {
        DeviceEvent event;
        event.subnet = "198.51.100.0/24";
        event.mac = "00-00-0C-AA-BB-CC";
        event.address = scan::ipv4FromText("198.51.100.1");
        event.previous = "02-00-C6-33-64-01";
        event.kind = EventKind::GatewayChanged;
        std::optional<notify::EventNotice> notice = notify::noticeFor(event);
        QVERIFY(notice);
        QCOMPARE(notice->urgency, Urgency::Critical);
        QVERIFY(QString::fromStdString(notice->body)
                    .contains(QStringLiteral("00-00-0C-AA-BB-CC instead of 02-00-C6-33-64-01")));
        event.kind = EventKind::New;
        // The tab and the escape character must each come out as a blank. The [2J that is left is
        // plain text and no longer a command that clears a terminal.
        event.label = "Kid's\ttablet\x1b[2J";
        notice = notify::noticeFor(event);
        QVERIFY(notice);
        QCOMPARE(notice->urgency, Urgency::Normal);
        QCOMPARE(notice->body, std::string("00-00-0C-AA-BB-CC (Kid's tablet [2J) answered at "
                                           "198.51.100.1 for the first time."));
        event.kind = EventKind::MacChanged;
        event.label.reset();
        QCOMPARE(notify::noticeFor(event)->urgency, Urgency::Normal);
        QCOMPARE(notify::noticeFor(event)->body,
                 std::string("00-00-0C-AA-BB-CC answers at 198.51.100.1, "
                             "where 02-00-C6-33-64-01 answered before."));
        // Back to a MAC the address had before: a flip-flop, and said so.
        event.returned = true;
        QCOMPARE(notify::noticeFor(event)->body,
                 std::string("00-00-0C-AA-BB-CC answers at 198.51.100.1 again, instead of "
                             "02-00-C6-33-64-01. The address went back to a MAC it had before: "
                             "two machines claim it (an address conflict), or one poses as the "
                             "other (ARP spoofing)."));
        // The event still has its previous MAC and the returned mark here, so it is the kind alone
        // that keeps these quiet.
        for (const EventKind quiet :
             {EventKind::Back, EventKind::Gone, EventKind::AddressChanged}) {
            event.kind = quiet;
            QVERIFY(!notify::noticeFor(event));
        }
    }

    void oneNoticePerSweep_data()
    {
        QTest::addColumn<std::vector<DeviceEvent>>("events");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("body");
        QTest::addColumn<Urgency>("urgency");

        // Three events that have no notice of their own, mixed in to show that they are not
        // counted. In the router swap row untold[0] is one of five events, yet the text says 4
        // changes and "(and 3 more)".
        std::vector<DeviceEvent> untold{anEvent(EventKind::Back, 7), anEvent(EventKind::Gone, 8),
                                        anEvent(EventKind::AddressChanged, 9, "198.51.100.3")};
        // Told as empty: nothing at all.
        QTest::newRow("no event") << std::vector<DeviceEvent>{} << QString() << QString()
                                  << Urgency::Normal;
        QTest::newRow("none worth telling") << untold << QString() << QString() << Urgency::Normal;

        // One: the event's own notice, word for word.
        std::vector<DeviceEvent> one = untold;
        // Four events, but one worth telling: neither "(and 3 more)" nor a line of counts may be
        // added to its text.
        one.push_back(fresh(40));
        QTest::newRow("one new device among untold events")
            << one << summaryOf(fresh(40)) << bodyOf(fresh(40)) << Urgency::Normal;
        QTest::newRow("the gateway alone")
            << std::vector<DeviceEvent>{gateway()} << summaryOf(gateway()) << bodyOf(gateway())
            << Urgency::Critical;

        // A new subnet: one notification for all of its devices, the first of them named.
        std::vector<DeviceEvent> subnet;
        // Octets 2 to 254 are 253 events. The first is named in the summary, which leaves 252
        // more, while the body counts all 253.
        for (int octet = 2; octet <= 254; ++octet) {
            subnet.push_back(fresh(octet));
        }
        QTest::newRow("a whole /24 of new devices")
            << subnet << summaryOf(fresh(2)) + " (and 252 more)"
            << bodyOf(fresh(2)) + "\nThis sweep found 253 changes: 253 new devices."
            << Urgency::Normal;
        QTest::newRow("two addresses with another device")
            << std::vector<DeviceEvent>{otherMac(7), otherMac(8)}
            << summaryOf(otherMac(7)) + " (and 1 more)"
            << bodyOf(otherMac(7)) +
                   "\nThis sweep found 2 changes: 2 addresses where another device answers."
            << Urgency::Normal;

        // Mixed: the gateway comes first wherever it is, then another MAC, then new devices;
        // the grouped notice is as urgent as the most important event.
        QTest::newRow("router swap: gateway last among new devices and changed MACs")
            << std::vector<DeviceEvent>{fresh(50), otherMac(7), fresh(51), untold[0], gateway()}
            << summaryOf(gateway()) + " (and 3 more)"
            << bodyOf(gateway()) +
                   "\nThis sweep found 4 changes: 1 changed gateway MAC address, 1 address where "
                   "another device answers, 2 new devices."
            << Urgency::Critical;
        // The new device comes first in the list, yet the changed MAC leads the summary and the
        // counts: the kind decides, not the position.
        QTest::newRow("another MAC after a new device")
            << std::vector<DeviceEvent>{fresh(50), otherMac(7)}
            << summaryOf(otherMac(7)) + " (and 1 more)"
            << bodyOf(otherMac(7)) +
                   "\nThis sweep found 2 changes: 1 address where another device answers, 1 new "
                   "device."
            << Urgency::Normal;
    }

    void oneNoticePerSweep()
    {
        QFETCH(std::vector<DeviceEvent>, events);
        QFETCH(QString, summary);
        QFETCH(QString, body);
        QFETCH(Urgency, urgency);
        const std::optional<notify::Notification> notice = notify::sweepNotification(events);
        // An empty summary in the table stands for no notification at all; body and urgency mean
        // nothing in such a row, so the slot ends here.
        if (summary.isEmpty()) {
            QVERIFY(!notice);
            return;
        }
        QVERIFY(notice);
        QCOMPARE(notice->summary, summary);
        QCOMPARE(notice->body, body);
        QCOMPARE(notice->urgency, urgency);
    }
};

QTEST_GUILESS_MAIN(TestSweepNotification)
#include "test_sweep_notification.moc"
