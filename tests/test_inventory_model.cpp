// The Devices view's model without widgets, over a real SQLite store recorded from a week of
// sweeps (devices/inventory_fixture.h): under QAbstractItemModelTester, its states, names and
// cells, the presence column, sorting by value, the filter, and the reader on its own thread
// following the store as another connection records, labels and forgets.
#include "devices/inventory_fixture.h"
#include "inventory/hour_states.h"
#include "inventory/inventory_filter.h"
#include "inventory/inventory_model.h"
#include "inventory/store_watch.h"

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace trellion;
using namespace trellion::devices;
using namespace trellion::devices::testing;
using namespace trellion::inventory;

namespace {

// 23:00 local time on a fixed day: the fixture's last hour is then the last hour of the
// presence's span, which ends with the day.
Time lastHourOfADay()
{
    return QDateTime(QDate(2024, 5, 1), QTime(23, 0)).toSecsSinceEpoch();
}

// What one pass of the reader delivered. A pointer stays null if its signal did not come, which is
// why some tests check both before using them. The shared pointers keep the data alive after the
// reader is gone.
struct Reading
{
    std::shared_ptr<const Inventory> inventory;
    std::shared_ptr<const Presence> presence;
};

// One reading on the test's thread.
Reading readOnce(const std::string& location, Time now, bool allNetworks = false)
{
    ReaderSettings settings;
    settings.location = location;
    settings.subnet = "198.51.100.0/24";
    // The reader takes the time from here and not from the system clock, so states that depend on
    // the present come out the same on any day.
    settings.now = [now] {
        return now;
    };
    InventoryReader reader(settings, std::make_shared<std::atomic<bool>>(false));
    Reading reading;
    // Connected without a context object, the lambdas run directly inside the emit. Both pointers
    // are therefore filled by the time read() returns, and the references to the local `reading`
    // are still valid.
    QObject::connect(&reader, &InventoryReader::inventoryRead,
                     [&](std::shared_ptr<const Inventory> read) { reading.inventory = read; });
    QObject::connect(
        &reader, &InventoryReader::presenceRead,
        [&](std::shared_ptr<const Presence> read, quint64) { reading.presence = read; });
    // setAllNetworks(true) reads by itself, so a call of read() as well would read twice.
    if (allNetworks) {
        reader.setAllNetworks(true);
    } else {
        reader.read();
    }
    return reading;
}

// The displayed texts of one column from top to bottom, in the model's current row order.
QStringList column(const QAbstractItemModel& model, InventoryColumn column)
{
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row) {
        texts << model.index(row, static_cast<int>(column)).data().toString();
    }
    return texts;
}

} // namespace

// The tests share one recorded store, week.sqlite, which is written in initTestCase and only read
// afterwards. Tests that need a missing, broken or changing store use files of their own in the
// same directory, so the order of the tests does not matter.
class TestInventoryModel final : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    InventoryFixture m_fixture{lastHourOfADay()};
    std::string m_location;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_location = m_dir.filePath(QStringLiteral("week.sqlite")).toStdString();
        // The store is closed when `opened` goes out of scope at the end of this function, so the
        // tests read the file through connections of their own.
        auto opened = DeviceStore::open(m_location);
        QVERIFY(std::holds_alternative<std::unique_ptr<DeviceStore>>(opened));
        auto& store = *std::get<std::unique_ptr<DeviceStore>>(opened);
        const std::string problem = m_fixture.record(store);
        QVERIFY2(problem.empty(), problem.c_str());
        // The label gives B a name that differs from the one it announces, which the name, sorting
        // and filter tests rely on. The 1 is the number of devices labelled.
        QCOMPARE(std::get<int>(store.label(macBytesNamed(QStringLiteral("B")), "Printer")), 1);
    }

    void modelAndFilterPassTheTester()
    {
        InventoryModel model;
        InventoryFilter filter;
        // The testers are attached while the models are still empty, so they follow the signals of
        // every later change. In this mode a broken model rule counts as a failure of the running
        // test.
        QAbstractItemModelTester modelTester(
            &model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        filter.setSourceModel(&model);
        QAbstractItemModelTester filterTester(
            &filter, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const Reading reading = readOnce(m_location, m_fixture.lastSweep() + 1200);
        QVERIFY(reading.inventory && reading.presence);
        model.setInventory(reading.inventory);
        model.setPresence(reading.presence, reading.inventory->generation);
        // From here the steps take the filter through its kinds of change: sorting, narrowing to
        // fewer rows, widening again, and a source that loses its rows and gets them back, all
        // with the sort order in force.
        filter.sort(static_cast<int>(InventoryColumn::LastSeen), Qt::DescendingOrder);
        filter.setNeedle(QStringLiteral("lab"));
        filter.setNeedle(QString());
        model.setInventory(std::make_shared<const Inventory>()); // nothing
        model.setInventory(reading.inventory);
        // Counts the rows of the model itself, so the filter has no say in the five.
        QCOMPARE(model.rowCount(), 5);
    }

    void rowsSayStateNameAndWhen()
    {
        const Reading reading = readOnce(m_location, m_fixture.lastSweep() + 1200);
        InventoryModel model;
        model.setInventory(reading.inventory);
        // By address, as the store lists them.
        QCOMPARE(column(model, InventoryColumn::Address),
                 QStringList({"198.51.100.1", "198.51.100.7", "198.51.100.9", "198.51.100.10",
                              "198.51.100.100"}));
        // The last day is an even one (day 6): B answered; D went after day 3; N is new.
        QCOMPARE(column(model, InventoryColumn::State),
                 QStringList({"Here now", "Here now", "Here now", "New", "Gone"}));
        // The label first, then the best known name.
        QCOMPARE(column(model, InventoryColumn::Name),
                 QStringList({"", "files.lab.test", "Printer", "", ""}));
        QCOMPARE(column(model, InventoryColumn::Vendor),
                 QStringList({"", "Example Vendor", "", "", ""}));
        QCOMPARE(column(model, InventoryColumn::Mac).at(1), QString::fromStdString(macNamed("A")));
        // Row 3 is N, which was first met in the last sweep.
        QCOMPARE(column(model, InventoryColumn::FirstSeen).at(3),
                 InventoryModel::dateText(m_fixture.lastSweep()));
        // Row 4 is D. Counting hours from 0, 3 * 24 - 1 = 71 is the last hour of the first three
        // days, and 600 seconds more put the sweep ten minutes into that hour.
        QCOMPARE(column(model, InventoryColumn::LastSeen).at(4),
                 InventoryModel::dateText(m_fixture.firstHour + (3 * 24 - 1) * 3600 + 600));
        // Events newest first: N's arrival leads.
        QVERIFY(!reading.inventory->events.empty());
        QCOMPARE(reading.inventory->events.front().kind, EventKind::New);
        QCOMPARE(reading.inventory->events.front().mac, macNamed("N"));
    }

    void presenceColumnIsTheWeeksHours()
    {
        const Reading reading = readOnce(m_location, m_fixture.lastSweep() + 1200);
        InventoryModel model;
        model.setInventory(reading.inventory);
        // With an inventory but no presence yet, the cell gives an empty array and not a week of
        // unknown hours.
        QVERIFY(model.index(0, static_cast<int>(InventoryColumn::Presence))
                    .data(InventoryModel::HoursRole)
                    .toByteArray()
                    .isEmpty());
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // The generation ties a presence to the inventory it was read with. One that does not
        // match is ignored without a signal, so hours cannot land on the rows of another reading.
        model.setPresence(reading.presence, reading.inventory->generation + 1); // an older one's
        QCOMPARE(changed.count(), 0);
        model.setPresence(reading.presence, reading.inventory->generation);
        // One signal covers the whole update, however many rows there are.
        QCOMPARE(changed.count(), 1);
        for (int row = 0; row < model.rowCount(); ++row) {
            const QString name = nameOf(model.device(row).mac, {"G", "A", "B", "D", "N"});
            const QByteArray hours = model.index(row, static_cast<int>(InventoryColumn::Presence))
                                         .data(InventoryModel::HoursRole)
                                         .toByteArray();
            // Has to come before the loop: that runs over the array's own size, so an empty array
            // would pass without a single hour being checked.
            QCOMPARE(hours.size(), InventoryModel::WeekHours);
            for (int hour = 0; hour < hours.size(); ++hour) {
                // The order of the cases matters. An hour in which the device answered is Seen;
                // one with a sweep but no answer from it is Away; one without any sweep is
                // Unknown, since nothing can be said of it.
                const HourState expected = m_fixture.seen(name, hour) ? HourState::Seen
                                           : m_fixture.swept(hour)    ? HourState::Away
                                                                      : HourState::Unknown;
                QVERIFY2(static_cast<HourState>(hours[hour]) == expected,
                         qPrintable(QStringLiteral("%1 at hour %2").arg(name).arg(hour)));
            }
        }
    }

    void sortsByValue_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("order");
        QTest::addColumn<QStringList>("macs");
        // As texts, .10 and .100 would come before .7 and .9.
        QTest::newRow("address") << int(InventoryColumn::Address) << int(Qt::AscendingOrder)
                                 << QStringList({"G", "A", "B", "N", "D"});
        // G, A, B and N all answered in the last sweep and tie, while D left earlier. Descending
        // order must not turn the tied rows round.
        QTest::newRow("last seen, newest first")
            << int(InventoryColumn::LastSeen) << int(Qt::DescendingOrder)
            << QStringList({"G", "A", "B", "N", "D"}); // ties keep the store's order
        QTest::newRow("first seen") << int(InventoryColumn::FirstSeen) << int(Qt::DescendingOrder)
                                    << QStringList({"N", "G", "A", "B", "D"});
        // Follows the order of the states and not their words: as texts, "Gone" would come before
        // "Here now" and "New", and D would lead.
        QTest::newRow("state") << int(InventoryColumn::State) << int(Qt::AscendingOrder)
                               << QStringList({"N", "G", "A", "B", "D"});
        // G, N and D have no name and come first, in the store's order. Then files.lab.test goes
        // before Printer; a comparison by character code would put the capital P first.
        QTest::newRow("name, any case") << int(InventoryColumn::Name) << int(Qt::AscendingOrder)
                                        << QStringList({"G", "N", "D", "A", "B"});
        // Sorts by how many hours a device was seen. N, met in the last sweep, has the fewest and
        // leads.
        QTest::newRow("hours seen") << int(InventoryColumn::Presence) << int(Qt::AscendingOrder)
                                    << QStringList({"N", "D", "B", "G", "A"});
    }
    void sortsByValue()
    {
        QFETCH(int, column);
        QFETCH(int, order);
        QFETCH(QStringList, macs);
        const Reading reading = readOnce(m_location, m_fixture.lastSweep() + 1200);
        InventoryModel model;
        model.setInventory(reading.inventory);
        // The presence has to be in the model as well, because the row that sorts by hours seen
        // has nothing to count without it.
        model.setPresence(reading.presence, reading.inventory->generation);
        InventoryFilter filter;
        filter.setSourceModel(&model);
        filter.sort(column, static_cast<Qt::SortOrder>(order));
        QStringList got;
        for (int row = 0; row < filter.rowCount(); ++row) {
            // MacRole gives the device's MAC from any column, here column 0, and nameOf turns it
            // back into the fixture's letter, so the expected lists stay short.
            got << nameOf(
                filter.index(row, 0).data(InventoryModel::MacRole).toString().toStdString(),
                {"G", "A", "B", "D", "N"});
        }
        QCOMPARE(got, macs);
    }

    void filterFindsAnyTextOfTheRow_data()
    {
        QTest::addColumn<QString>("needle");
        QTest::addColumn<QStringList>("macs");
        QTest::newRow("nothing typed") << "" << QStringList({"G", "A", "B", "N", "D"});
        QTest::newRow("vendor, other case") << "example VENDOR" << QStringList({"A"});
        QTest::newRow("a label") << "printer" << QStringList({"B"});
        // The Name column shows just "Printer" for B, yet the name that the label hides is
        // searched too.
        QTest::newRow("the name behind a label") << "printer.local" << QStringList({"B"});
        QTest::newRow("part of an address") << ".100.1" << QStringList({"G", "N", "D"});
        QTest::newRow("a state") << "gone" << QStringList({"D"});
        // The needle is in lower case, so this checks that a MAC is found in any case.
        QTest::newRow("a MAC") << QString::fromStdString(macNamed("N")).toLower()
                               << QStringList({"N"});
        // The spaces are trimmed before the search; no text of the row holds "files" with two
        // spaces on either side.
        QTest::newRow("spaces around it") << "  files  " << QStringList({"A"});
        QTest::newRow("nowhere") << "nothing like it" << QStringList();
    }
    void filterFindsAnyTextOfTheRow()
    {
        QFETCH(QString, needle);
        QFETCH(QStringList, macs);
        const Reading reading = readOnce(m_location, m_fixture.lastSweep() + 1200);
        InventoryModel model;
        model.setInventory(reading.inventory);
        InventoryFilter filter;
        filter.setSourceModel(&model);
        // No sort is set, so the rows that pass keep the order of the source model, which the
        // expected lists follow.
        filter.setNeedle(needle);
        QStringList got;
        for (int row = 0; row < filter.rowCount(); ++row) {
            got << nameOf(
                filter.index(row, 0).data(InventoryModel::MacRole).toString().toStdString(),
                {"G", "A", "B", "D", "N"});
        }
        QCOMPARE(got, macs);
    }

    void emptyAndUnreadableStoresSaySo()
    {
        // No file: how to make one.
        const Reading none =
            readOnce(m_dir.filePath(QStringLiteral("none.sqlite")).toStdString(), 0);
        QCOMPARE(none.inventory->status, Inventory::Status::NoStore);
        QVERIFY2(QString::fromStdString(none.inventory->message).contains("Start Scan"),
                 none.inventory->message.c_str());
        // A file that is not a store: the store's sentence.
        const QString junk = m_dir.filePath(QStringLiteral("junk.sqlite"));
        QFile file(junk);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a database at all, just text that is long enough to be looked at");
        // Closing writes the buffered text to disk, so the reader meets the junk and not an empty
        // file.
        file.close();
        const Reading failed = readOnce(junk.toStdString(), 0);
        QCOMPARE(failed.inventory->status, Inventory::Status::Failed);
        QVERIFY2(QString::fromStdString(failed.inventory->message).startsWith("The device store"),
                 failed.inventory->message.c_str());
        // Another network than any recorded: how to see them.
        ReaderSettings settings;
        // Uses a reader of its own and not readOnce(), because the same reader has to go from
        // finding no network to showing all of them.
        settings.location = m_location;
        settings.subnet = "203.0.113.0/24";
        InventoryReader reader(settings, std::make_shared<std::atomic<bool>>(false));
        std::shared_ptr<const Inventory> got;
        QObject::connect(&reader, &InventoryReader::inventoryRead,
                         [&](std::shared_ptr<const Inventory> read) { got = read; });
        reader.read();
        QCOMPARE(got->status, Inventory::Status::NoNetwork);
        QVERIFY(QString::fromStdString(got->message).contains("All networks"));
        // Reads again at once: `got` is replaced during this call, with no read() in between, and
        // now holds the five devices of the recorded network.
        reader.setAllNetworks(true);
        QCOMPARE(got->status, Inventory::Status::Ready);
        QCOMPARE(got->devices.size(), std::size_t(5));
    }

    void watchFollowsTheStore()
    {
        // A file of its own that does not exist yet, so the watch starts without a store and the
        // shared one stays as it was recorded.
        const std::string location = m_dir.filePath(QStringLiteral("live.sqlite")).toStdString();
        const Time start = m_fixture.lastSweep() - 3600;
        ReaderSettings settings;
        settings.location = location;
        settings.subnet = "198.51.100.0/24";
        // Two hours after `start`, so both sweeps recorded below, at start and at start + 300, lie
        // in the past for the reader.
        settings.now = [start] {
            return start + 7200;
        };
        StoreWatch watch(settings, std::chrono::milliseconds(50));
        std::shared_ptr<const Inventory> latest;
        QStringList problems;
        // The reader works on its own thread. With `this` as context the lambdas run on the test's
        // thread, when its event loop turns, so `latest` and `problems` need no lock. It is also
        // why the results are awaited with the QTRY macros, which keep the loop running.
        connect(watch.reader(), &InventoryReader::inventoryRead, this,
                [&](std::shared_ptr<const Inventory> read) { latest = read; });
        connect(watch.reader(), &InventoryReader::changeFinished, this,
                [&](const QString& problem, const QString&) { problems << problem; });
        // Tests the pointer first, since it is null until the first reading arrives.
        QTRY_VERIFY(latest && latest->status == Inventory::Status::NoStore);
        const int quiet = watch.reads();
        // At one poll in 50 ms, 300 ms leaves room for about six polls.
        QTest::qWait(300); // polls that find nothing new read nothing
        QCOMPARE(watch.reads(), quiet);

        // Another connection records: the first sweep shows without being asked for.
        auto writer = std::get<std::unique_ptr<DeviceStore>>(DeviceStore::open(location));
        QVERIFY(std::holds_alternative<RecordedSweep>(
            writer->record(sweepFrom(QStringLiteral("1-254: 1=G 7=A"), start))));
        QTRY_VERIFY_WITH_TIMEOUT(
            latest->status == Inventory::Status::Ready && latest->devices.size() == 2, 5000);
        // Taken once the sweep has shown, to check that polling falls quiet again after a change
        // and does not go on reading the same data.
        const int settled = watch.reads();
        QTest::qWait(300);
        QCOMPARE(watch.reads(), settled);
        QVERIFY(std::holds_alternative<RecordedSweep>(
            writer->record(sweepFrom(QStringLiteral("1-254: 1=G 7=A 8=B"), start + 300))));
        QTRY_VERIFY_WITH_TIMEOUT(latest->devices.size() == 3, 5000);
        // `states` runs parallel to `devices`, in address order, so the last entry is B at .8,
        // which only the second sweep met.
        QCOMPARE(latest->states.back(), DeviceState::New);

        // A label and forgetting through the watch: done, and read again at once.
        const QString a = QString::fromStdString(macNamed("A"));
        watch.label(a, QStringLiteral("  Files  "));
        // Each finished request adds one entry, so the size tells which request is done: 1 for the
        // label, 2 and 3 for the two calls of forget. An empty entry means that it succeeded.
        QTRY_COMPARE(problems.size(), 1);
        QCOMPARE(problems.front(), QString());
        // Index 1 is A, at .7 between G and B. The label arrives trimmed. This waits as well,
        // because the new reading comes as a signal of its own and may follow the end of the
        // change.
        QTRY_VERIFY(latest->devices[1].label == std::optional<std::string>("Files"));
        watch.forget(QString::fromStdString(macNamed("B")));
        QTRY_COMPARE(problems.size(), 2);
        QTRY_COMPARE(latest->devices.size(), std::size_t(2));
        // B is already gone, so this request must end with a sentence for the user and not with
        // silent success.
        watch.forget(QString::fromStdString(macNamed("B")));
        QTRY_COMPARE(problems.size(), 3);
        QVERIFY2(problems.back().contains("no longer in the device store"),
                 qPrintable(problems.back()));
        // Asks through the writer's own connection, which shows that the label and the removal
        // reached the store itself and not just the watch's view of it.
        const auto devices = std::get<std::vector<Device>>(writer->devices(0));
        QCOMPARE(devices.size(), std::size_t(2));
        QCOMPARE(devices[1].label, std::optional<std::string>("Files"));
    }
};

// The models and the watch need an event loop but no widgets, so an application without a GUI is
// enough and the test needs no display.
QTEST_GUILESS_MAIN(TestInventoryModel)
#include "test_inventory_model.moc"
