// The texts a row's facts give: the tooltip, the mark's reason and the Status column.
#include "results/host_facts.h"

#include <QTest>

#include <cstdlib>
#include <ctime>

using namespace trellion;
using namespace trellion::results;

// Declares HostFacts to Qt's meta-type system, through which addColumn and QFETCH identify a
// column's type. The macro specialises a Qt template, so it has to stand outside the namespaces.
Q_DECLARE_METATYPE(trellion::results::HostFacts)

namespace {

// Leaves mark and previousMac as HostFacts sets them, so that marked() can add a mark to the same
// facts. The eight lines of `known` below are the tooltip of exactly these values, so a change
// here changes that text too.
HostFacts everything()
{
    HostFacts facts;
    facts.vendor = "Lab Devices Ltd";
    facts.names = {{"DNS", "printer.lab.test"}, {"mDNS", "printer.local"}, {"NetBIOS", "PRN1"}};
    facts.label = "Printer upstairs";
    facts.firstSeen = 1797498300; // 2026-12-17 09:05 UTC
    facts.lastSeen = 1797524400;  // 2026-12-17 16:20 UTC
    facts.seenBefore = true;
    facts.privateMac = true;
    return facts;
}

// Works on its own copy of the facts. An empty `previous` stands for a change where the earlier
// MAC is not known.
HostFacts marked(HostFacts facts, RowMark mark, std::optional<std::string> previous)
{
    facts.mark = mark;
    facts.previousMac = std::move(previous);
    return facts;
}

} // namespace

class TestHostFacts final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs once, before the rows. The expected texts hold clock times in UTC, so the zone is fixed
    // here, and tzset() makes the C library take up the new TZ value.
    void initTestCase()
    {
        qputenv("TZ", "UTC");
        tzset();
    }

    void texts_data()
    {
        QTest::addColumn<HostFacts>("facts");
        QTest::addColumn<QString>("toolTip");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("status");

        QTest::newRow("nothing known") << HostFacts{} << ""
                                       << ""
                                       << "";
        // The names come in the order of facts.names. The text has no newline at its end, so rows
        // with a mark append one before the reason.
        const QString known = "Vendor: Lab Devices Ltd\n"
                              "DNS name: printer.lab.test\n"
                              "mDNS name: printer.local\n"
                              "NetBIOS name: PRN1\n"
                              "Label: Printer upstairs\n"
                              "First seen: 2026-12-17 09:05\n"
                              "Last seen: 2026-12-17 16:20\n"
                              "Private MAC (locally administered)";
        QTest::newRow("known, no mark") << everything() << known << ""
                                        << "Known";
        HostFacts firstMet = everything();
        firstMet.seenBefore = false; // taken into stock by this sweep, no news
        // Differs from the row before in seenBefore alone: the tooltip stays the same and the
        // Status column goes from "Known" to empty.
        QTest::newRow("met for the first time, no mark") << firstMet << known << ""
                                                         << "";
        // A mark takes precedence over seenBefore, which is still true here: the status is "New"
        // and not "Known". The reason is also the tooltip's last line.
        QTest::newRow("new") << marked(everything(), RowMark::New, std::nullopt)
                             << known + "\nNew on this network"
                             << "New on this network"
                             << "New";
        QTest::newRow("other MAC") << marked(everything(), RowMark::MacChanged, "02-00-C6-33-64-28")
                                   << known + "\nAnswered before with 02-00-C6-33-64-28"
                                   << "Answered before with 02-00-C6-33-64-28"
                                   << "MAC changed";
        // Without a previous MAC the sentence falls back to "another MAC". As no other fact is
        // set, the tooltip is the reason alone, with no newline before it.
        QTest::newRow("other MAC, previous unknown")
            << marked(HostFacts{}, RowMark::MacChanged, std::nullopt)
            << "Answered before with another MAC"
            << "Answered before with another MAC"
            << "MAC changed";
        QTest::newRow("gateway") << marked(HostFacts{}, RowMark::GatewayChanged,
                                           "02-00-C6-33-64-01")
                                 << "The gateway answered before with 02-00-C6-33-64-01"
                                 << "The gateway answered before with 02-00-C6-33-64-01"
                                 << "Gateway changed";
        HostFacts netbiosOnly;
        netbiosOnly.names = {{"NetBIOS", "NBONLY"}};
        QTest::newRow("one name, not seen before") << netbiosOnly << "NetBIOS name: NBONLY"
                                                   << ""
                                                   << "";
    }
    void texts()
    {
        QFETCH(HostFacts, facts);
        QFETCH(QString, toolTip);
        QFETCH(QString, reason);
        QFETCH(QString, status);
        // The three texts come from the same facts. QCOMPARE leaves the function at the first
        // difference, so a wrong tooltip hides the results of the other two.
        QCOMPARE(QString::fromStdString(factsToolTip(facts)), toolTip);
        QCOMPARE(QString::fromStdString(markReason(facts)), reason);
        QCOMPARE(QString::fromStdString(statusText(facts)), status);
    }
};

QTEST_GUILESS_MAIN(TestHostFacts)
#include "test_host_facts.moc"
