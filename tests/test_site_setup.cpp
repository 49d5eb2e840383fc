// A site's server set up as docs/devices.md says, with the SQL files it quotes (docs/site/):
// the roles and the database made by psql, trellion-scan store init run as the owner, the
// grants, and then sensors on two segments that may only read and write rows record sweeps
// with events, list devices and events of every network with their sensors, label and forget,
// and cannot make or drop tables. Before store init a sensor is told to run it.
#include "devices/device_schema.h"
#include "devices/device_store.h"
#include "devices/store_connection.h"
#include "devices/store_fixture.h"
#include "recording/sweep_recorder.h"
#include "support/private_postgres.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <ctime>
#include <sqlite3.h>

using namespace trellion;
using namespace trellion::devices;
using namespace trellion::devices::testing;

namespace {

// Taken from the build as a string literal without a closing slash, so each use adds its own. The
// same folder serves the comparison with the guide and the runs against the server, so the SQL
// that is quoted is also the SQL that is executed.
const QString SiteFolder = QStringLiteral(TRELLION_SITE_SQL);
// The files of docs/site/ and the language of the block that quotes each in docs/devices.md.
const std::pair<const char*, const char*> SiteFiles[] = {
    {"1-roles.sql", "sql"},           {"2-schema.sql", "sql"},
    {"3-grants.sql", "sql"},          {"trellion-sensor.service", "ini"},
    {"trellion-sensor.timer", "ini"},
};

// A file that cannot be opened and an empty one both come back as an empty string, so callers
// check isEmpty() before they compare. The file is opened without QIODevice::Text, which keeps its
// line ends as they are on disk.
QString fileText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// trellion-scan itself: its exit status, standard output and standard error.
struct Ran
{
    // Stays -1 when the program did not start, ran out of time or crashed, so it cannot be
    // mistaken for the exit statuses 0 and 4 that the tests expect.
    int status = -1;
    QString output;
    QString errors;
};

// Blocks until the program ends and reads both channels afterwards, kept apart so that a test can
// ask for an empty standard error and an exact standard output.
Ran runScan(const QStringList& arguments)
{
    QProcess program;
    program.start(QStringLiteral(TRELLION_SCAN), arguments);
    Ran ran;
    // False after a failed start as well as after 60 seconds. The kill is waited for, so that the
    // QProcess is not destroyed while its program still runs.
    if (!program.waitForFinished(60'000)) {
        program.kill();
        program.waitForFinished(10'000);
        return ran;
    }
    // exitCode() means something only after a normal exit; a crash is reported as -1.
    ran.status = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    ran.output = QString::fromUtf8(program.readAllStandardOutput());
    ran.errors = QString::fromUtf8(program.readAllStandardError());
    return ran;
}

// A sweep of the fixture's texts (198.51.100.0/24) moved to another segment (203.0.113.0/24).
SweepRecord onOtherSegment(SweepRecord sweep)
{
    const scan::Ipv4 shift = scan::ipv4FromText("203.0.113.0") - scan::ipv4FromText("198.51.100.0");
    sweep.first += shift;
    sweep.last += shift;
    // A sweep may have no gateway, and then there is nothing to move.
    if (sweep.gatewayAddress) {
        *sweep.gatewayAddress += shift;
    }
    // Only addresses move; the MACs stay those the fixture gives to the letters. That is why the
    // southern sweeps below use H and P, which no northern sweep has: the same letter would be the
    // same MAC on both segments.
    for (sweep::SweptHost& host : sweep.hosts) {
        host.address += shift;
    }
    return sweep;
}

} // namespace

// Qt Test runs the slots in the order they are declared, and the two server tests share one
// database: aSensorMeetsAnOlderSchema alters the tables that sensorsRecordIntoAStoreTheOwnerMade
// had made. The file test stands apart, with a new folder for each row.
class TestSiteSetup final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // What an administrator runs is what docs/devices.md shows, to the letter.
    void theGuideQuotesTheSqlFiles()
    {
        const QString guide = fileText(QStringLiteral(TRELLION_DEVICES_GUIDE));
        QVERIFY(!guide.isEmpty());
        // Each file is looked for with its fences around it, so a quote that is cut short or has
        // extra lines does not match. The text is followed directly by the closing fence, so a
        // file has to end with a newline for that fence to stand on a line of its own.
        for (const auto& [name, language] : SiteFiles) {
            const QString text = fileText(SiteFolder + QLatin1Char('/') + QLatin1String(name));
            QVERIFY2(!text.isEmpty(), name);
            QVERIFY2(guide.contains(QStringLiteral("```") + QLatin1String(language) +
                                    QLatin1Char('\n') + text + QStringLiteral("```\n")),
                     qPrintable(QLatin1String(name) +
                                QStringLiteral(" is not quoted whole in docs/devices.md")));
        }
    }

    // The order of the steps is the point: roles and database, a sensor refused while there are no
    // tables, store init by the owner, the grants, and only then recording. The later checks count
    // rows left by the earlier ones, so a sweep added here changes the numbers further down.
    void sensorsRecordIntoAStoreTheOwnerMade()
    {
        // A machine that cannot run the server skips the test instead of failing it.
        if (!m_server.running()) {
            QSKIP("the private PostgreSQL server does not run");
        }
        const QString database = QStringLiteral("trellion");
        // Run in the postgres database, because trellion does not exist until this file has made
        // it; 2-schema.sql can then run inside trellion.
        QVERIFY(m_server.runFile(SiteFolder + QStringLiteral("/1-roles.sql"),
                                 QStringLiteral("postgres"), QStringLiteral("postgres")));
        QVERIFY(m_server.runFile(SiteFolder + QStringLiteral("/2-schema.sql"), database,
                                 QStringLiteral("postgres")));
        // Three locations of one database that differ in the role. The same strings are given to
        // --store and are expected word for word in the messages.
        const std::string admin = m_server.location(database, QStringLiteral("trellion_admin"));
        const std::string sensor = m_server.location(database, QStringLiteral("trellion_sensor"));
        const std::string report = m_server.location(database, QStringLiteral("trellion_report"));
        // An hour back, so that the latest sweep below, at now + 600, is still in the past.
        const Time now = std::time(nullptr) - 3600;

        // Before store init: one sentence that says what to do; nothing is made.
        recording::SweepRecorder north({sensor, {}, {}});
        north.setSensor("north");
        // Turns a fixture text into a finished sweep for the one recorder, which is captured by
        // reference. The recorder refused here before store init is the same one that must record
        // after it, so an early failure may not stick.
        const auto sweep = [&north](const QString& hosts, Time started) {
            const SweepRecord record = sweepFrom(hosts, started);
            return north.finish(record.hosts, {record.started,
                                               record.first,
                                               record.last,
                                               record.path,
                                               record.gatewayAddress,
                                               {}});
        };
        const recording::SweepOutcome early = sweep(QStringLiteral("1-254: 1=G 7=A"), now);
        QVERIFY(!early.recorded);
        QCOMPARE(early.hosts.size(), std::size_t(2)); // the sweep is still shown
        QCOMPARE(QString::fromStdString(early.storeProblem.value_or("")),
                 QString::fromStdString("The device store " + sensor) +
                     " holds no tables of Trellion yet, and the role trellion_sensor may not "
                     "make them: run trellion-scan store init there with a role that may "
                     "create tables.");
        // The refused attempt must leave nothing half made, so the server itself is asked for the
        // tables in the schema.
        QCOMPARE(m_server.value(QStringLiteral("SELECT COUNT(*) FROM pg_tables WHERE schemaname "
                                               "= 'trellion'"),
                                database),
                 QStringLiteral("0"));

        // store init as the owner: made, then already there; the tables in the site's schema.
        const QString adminText = QString::fromStdString(admin);
        // Run twice on purpose: the first run makes the tables, the second must find them, change
        // nothing in the version and still exit with 0.
        Ran init = runScan({QStringLiteral("store"), QStringLiteral("init"),
                            QStringLiteral("--store"), adminText});
        // Compared before the status, so that a failure shows what the program complained of and
        // not just a number.
        QCOMPARE(init.errors, QString());
        QCOMPARE(init.status, 0);
        QCOMPARE(init.output, "Made the device store " + adminText + " (schema 3).\n");
        init = runScan({QStringLiteral("store"), QStringLiteral("init"), QStringLiteral("--store"),
                        adminText});
        QCOMPARE(init.status, 0);
        QCOMPARE(init.output, "The device store " + adminText + " is already at schema 3.\n");
        // Names and owners in one sorted string: a missing table, an extra one or one owned by
        // another role all fail here. A table added to the schema has to be added to this list
        // too.
        QCOMPARE(m_server.value(QStringLiteral("SELECT string_agg(tablename || ':' || tableowner,"
                                               " ',' ORDER BY tablename) FROM pg_tables WHERE"
                                               " schemaname = 'trellion'"),
                                database),
                 QStringLiteral("devices:trellion_admin,events:trellion_admin,"
                                "networks:trellion_admin,sighting_days:trellion_admin,"
                                "sightings:trellion_admin,spooled_sweeps:trellion_admin,"
                                "sweeps:trellion_admin,trellion_schema:trellion_admin"));
        // Run once the tables exist, and as trellion_admin, the role that the check above found to
        // own them.
        QVERIFY(m_server.runFile(SiteFolder + QStringLiteral("/3-grants.sql"), database,
                                 QStringLiteral("trellion_admin")));

        // Two sensors on two segments record, with events.
        QVERIFY(sweep(QStringLiteral("1-254: 1=G 7=A"), now).recorded);
        // Host 9 was not in the sweep before, which gives exactly one event. The first sweep of a
        // segment gives none: the list of all events further down has only this one and the
        // south's.
        const recording::SweepOutcome news = sweep(QStringLiteral("1-254: 1=G 7=A 9=N"), now + 60);
        QVERIFY2(news.recorded, news.storeProblem.value_or("").c_str());
        QCOMPARE(news.recorded->events.size(), std::size_t(1));
        {
            // The south goes straight to DeviceStore, without a SweepRecorder. The block ends its
            // connection before the programs below are run, and `opened` has to outlive the
            // reference taken from it.
            auto opened = DeviceStore::open(sensor);
            QVERIFY(std::holds_alternative<std::unique_ptr<DeviceStore>>(opened));
            DeviceStore& south = *std::get<std::unique_ptr<DeviceStore>>(opened);
            // The second sweep, two minutes later, lacks host 5, so P is reported as gone.
            for (const auto& [hosts, started] :
                 {std::pair{QStringLiteral("1-254: 1=H 5=P"), now},
                  std::pair{QStringLiteral("1-254: 1=H"), now + 120}}) {
                // Moved to the other segment before recording; the sensor's name is set by hand,
                // since no recorder is there to fill it in.
                SweepRecord record = onOtherSegment(sweepFrom(hosts, started));
                record.sensor = "south";
                QVERIFY(std::holds_alternative<RecordedSweep>(south.record(record)));
            }
            // Rows, not tables: making or dropping one is refused.
            for (const char* sql : {"CREATE TABLE intruder (id INTEGER)", "DROP TABLE events",
                                    "ALTER TABLE sweeps ADD COLUMN extra TEXT"}) {
                // The statement has to fail, and the connection is asked why straight afterwards.
                // The kind matters: a mistake in the SQL would fail as well, but not as
                // NotPermitted. The tables to be dropped and altered do exist, so a missing table
                // cannot be the cause.
                QVERIFY2(!south.connection().execute(sql), sql);
                QCOMPARE(int(south.connection().failure(sensor).kind),
                         int(StoreError::Kind::NotPermitted));
            }
        }

        // Every segment in one list, with its network and sensor (the last columns of CSV).
        const QString sensorText = QString::fromStdString(sensor);
        Ran listed = runScan({QStringLiteral("devices"), QStringLiteral("--all-networks"),
                              QStringLiteral("-f"), QStringLiteral("csv"),
                              QStringLiteral("--store"), sensorText});
        QCOMPARE(listed.errors, QString());
        QCOMPARE(listed.status, 0);
        QStringList lines = listed.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The heading, three devices of the north and two of the south. Checked before the lines
        // are indexed.
        QVERIFY(lines.size() == 6);
        QVERIFY(lines[0].startsWith(QStringLiteral("network,address,mac,")));
        QVERIFY(lines[0].endsWith(QStringLiteral(",locally_administered,sensor")));
        QStringList seen;
        for (const QString& line : lines.mid(1)) {
            const QStringList cells = line.split(QLatin1Char(','));
            seen << cells[1] + QLatin1Char('@') + cells.last();
        }
        QCOMPARE(seen.join(QLatin1Char(' ')),
                 QStringLiteral("198.51.100.1@north 198.51.100.7@north 198.51.100.9@north "
                                "203.0.113.1@south 203.0.113.5@south"));
        listed = runScan({QStringLiteral("events"), QStringLiteral("--all-networks"),
                          QStringLiteral("--store"), sensorText});
        QCOMPARE(listed.status, 0);
        lines = listed.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3); // new N by north, gone P by south
        QCOMPARE(lines[0].split(QLatin1Char(' '), Qt::SkipEmptyParts),
                 QStringList(
                     {"TIME", "NETWORK", "EVENT", "ADDRESS", "MAC", "PREVIOUS", "NAME", "SENSOR"}));
        QStringList events;
        for (const QString& line : lines.mid(1)) {
            // Splitting at runs of spaces drops empty columns, so a row without a previous MAC or
            // a name has fewer cells than the heading. Only cells counted from the front before
            // any gap, and the last one, can be relied on.
            const QStringList cells = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            events << cells[1] + QLatin1Char(' ') + cells[2] + QLatin1Char(' ') + cells.last();
        }
        // Sorted here so that the check does not depend on the order in which the program lists
        // events.
        events.sort();
        QCOMPARE(events.join(QLatin1Char(';')),
                 QStringLiteral("198.51.100.0/24 new north;203.0.113.0/24 gone south"));

        // Labelling and forgetting take rows only.
        const QString macA = QString::fromStdString(macNamed(QStringLiteral("A")));
        // Run with the sensor's location, so it also shows that this role may change a device's
        // row.
        Ran changed = runScan({QStringLiteral("label"), macA, QStringLiteral("Files"),
                               QStringLiteral("--store"), sensorText});
        QCOMPARE(changed.errors, QString());
        QCOMPARE(changed.status, 0);
        QCOMPARE(m_server.value(QStringLiteral("SELECT label FROM trellion.devices WHERE mac = "
                                               "'%1'")
                                    .arg(macA),
                                database),
                 QStringLiteral("Files"));
        // Forgetting P takes its rows along: five devices become four, and its gone event
        // disappears, which leaves one event of two.
        changed = runScan({QStringLiteral("forget"), QString::fromStdString(macNamed("P")),
                           QStringLiteral("--store"), sensorText});
        QCOMPARE(changed.errors, QString());
        QCOMPARE(changed.status, 0);
        QCOMPARE(m_server.value(QStringLiteral("SELECT COUNT(*) FROM trellion.devices"), database),
                 QStringLiteral("4"));
        QCOMPARE(m_server.value(QStringLiteral("SELECT COUNT(*) FROM trellion.events"), database),
                 QStringLiteral("1"));

        // The reporting role reads, and may not record.
        listed = runScan({QStringLiteral("devices"), QStringLiteral("--all-networks"),
                          QStringLiteral("--store"), QString::fromStdString(report)});
        QCOMPARE(listed.errors, QString());
        QCOMPARE(listed.status, 0);
        // The label that was set through the sensor's role is visible to the reporting role.
        QVERIFY(listed.output.contains(QStringLiteral("Files")));
        // Opening works for a role that may not write, since the schema is current and nothing has
        // to be made. The refusal comes from record(), as a StoreError and not as a failed open.
        auto reading = DeviceStore::open(report);
        QVERIFY(std::holds_alternative<std::unique_ptr<DeviceStore>>(reading));
        const auto refused = std::get<std::unique_ptr<DeviceStore>>(reading)->record(
            sweepFrom(QStringLiteral("1-254: 1=G"), now + 600));
        QVERIFY(std::holds_alternative<StoreError>(refused));
        QCOMPARE(int(std::get<StoreError>(refused).kind), int(StoreError::Kind::NotPermitted));
    }

    // A store of an older schema that a sensor opens: the same sentence, for its version, and
    // store init brings it up to date.
    void aSensorMeetsAnOlderSchema()
    {
        if (!m_server.running()) {
            QSKIP("the private PostgreSQL server does not run");
        }
        const QString database = QStringLiteral("trellion");
        const std::string admin = m_server.location(database, QStringLiteral("trellion_admin"));
        const std::string sensor = m_server.location(database, QStringLiteral("trellion_sensor"));
        // Sets the store back to schema 2. The number alone would not do: the two columns and the
        // table go as well, so that the step up to 3 finds them absent.
        QVERIFY(m_server.run(QStringLiteral("UPDATE trellion.trellion_schema SET version = 2;"
                                            " ALTER TABLE trellion.sweeps DROP COLUMN sensor,"
                                            " DROP COLUMN uid; DROP TABLE trellion.spooled_sweeps"),
                             database));
        auto opened = DeviceStore::open(sensor);
        QVERIFY(std::holds_alternative<StoreError>(opened));
        // A sensor does not work on with the older tables: the open itself fails, with the same
        // kind of error as a refused change.
        QCOMPARE(int(std::get<StoreError>(opened).kind), int(StoreError::Kind::NotPermitted));
        QCOMPARE(std::get<StoreError>(opened).message,
                 "The device store " + sensor +
                     " has the schema 2 of an older Trellion, and the role trellion_sensor may "
                     "not bring it up to date: run trellion-scan store init there with a role "
                     "that may create tables.");
        const Ran init = runScan({QStringLiteral("store"), QStringLiteral("init"),
                                  QStringLiteral("--store"), QString::fromStdString(admin)});
        QCOMPARE(init.status, 0);
        QCOMPARE(init.output, QString::fromStdString("Brought the device store " + admin +
                                                     " from schema 2 up to 3.\n"));
        // The very location that was refused above opens once the owner has brought the schema up.
        QVERIFY(std::holds_alternative<std::unique_ptr<DeviceStore>>(DeviceStore::open(sensor)));
    }

    // store init on a file: made, already there, an older file brought up to date, and a file
    // that is not a store (exit 4, the store's sentence, left as it is).
    void storeInitOnAFile_data()
    {
        QTest::addColumn<QString>("before"); // "none", "store", "version 2", "text"
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("said"); // after "The device store FILE" / "... store FILE"
        // "Made:" and "Brought:" are marks for the test, not text of the program: they tell which
        // sentence has the file's path in its middle. The other rows give what follows the path.
        QTest::newRow("none") << "none" << 0 << "Made: (schema 3).";
        QTest::newRow("a store") << "store" << 0 << "is already at schema 3.";
        QTest::newRow("version 2") << "version 2" << 0 << "Brought: from schema 2 up to 3.";
        QTest::newRow("not a store")
            << "text" << 4 << "is not an SQLite database; it is left as it is.";
    }
    void storeInitOnAFile()
    {
        QFETCH(QString, before);
        QFETCH(int, status);
        QFETCH(QString, said);
        // A new folder for each row, removed at its end. For "none" no branch below applies, so
        // the path names a file that does not exist yet.
        const QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("devices.sqlite"));
        if (before == QStringLiteral("store")) {
            // Opening makes the store; the result is a temporary, so the file is closed again
            // before the program opens it.
            QVERIFY(std::holds_alternative<std::unique_ptr<DeviceStore>>(
                DeviceStore::open(path.toStdString())));
        } else if (before == QStringLiteral("version 2")) {
            // Built with SQLite directly, because DeviceStore::open would make a store of the
            // current schema.
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
            // The application id marks the file as a store and user_version gives its schema;
            // steps 1 and 2 then make the tables that belong to version 2.
            const std::string sql =
                "PRAGMA application_id = " + std::to_string(DeviceStore::ApplicationId) +
                "; PRAGMA user_version = 2;" + std::string(schemaStep(1)) +
                std::string(schemaStep(2));
            QCOMPARE(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        } else if (before == QStringLiteral("text")) {
            // The file is closed at the end of this block, which writes the buffered text out
            // before the program runs.
            QFile text(path);
            QVERIFY(text.open(QIODevice::WriteOnly));
            text.write("notes, not a database\n");
        }
        const Ran init = runScan(
            {QStringLiteral("store"), QStringLiteral("init"), QStringLiteral("--store"), path});
        QCOMPARE(init.status, status);
        QString expected = said;
        // The mark is cut off and the path put in its place: mid(5) of "Made: (schema 3)." leaves
        // " (schema 3).", so the whole reads "Made the device store PATH (schema 3)." For
        // "Brought:" the cut is 8.
        if (said.startsWith(QStringLiteral("Made:"))) {
            expected = "Made the device store " + path + said.mid(5) + "\n";
        } else if (said.startsWith(QStringLiteral("Brought:"))) {
            expected = "Brought the device store " + path + said.mid(8) + "\n";
        } else if (status == 0) {
            expected = "The device store " + path + " " + said + "\n";
        } else {
            expected = "trellion-scan: The device store " + path + " " + said + "\n";
        }
        // Success speaks on standard output, failure on standard error with the program's name in
        // front.
        QCOMPARE(status == 0 ? init.output : init.errors, expected);
        if (status == 0) {
            auto opened = DeviceStore::openExisting(path.toStdString(), StoreAccess::Read);
            QVERIFY(std::holds_alternative<std::unique_ptr<DeviceStore>>(opened));
            QCOMPARE(countRows(std::get<std::unique_ptr<DeviceStore>>(opened)->handle(),
                               "PRAGMA user_version"),
                     DeviceStore::SchemaVersion);
        }
    }

private:
    // One server for the whole run, as a member, so that what one test leaves in the database is
    // there for the next.
    trellion::testing::PrivatePostgres m_server;
};

// No window is needed, so the tests run without a display; the application object it makes is a
// QCoreApplication.
QTEST_GUILESS_MAIN(TestSiteSetup)
#include "test_site_setup.moc"
