// A device store on a private PostgreSQL server (support/private_postgres.h): each fault a
// person may meet is one sentence of the right kind (a login refused, a server unreachable or
// not answering, another recorder holding the store, a newer schema, another program's tables,
// a role without the grants it needs), what is there is left as it is, and a lost connection
// is made again at the next sweep. Where it may (as root), the test runs in a network namespace
// of its own, so that a host name it looks up reaches no real network.
#include "devices/device_store.h"
#include "devices/sql_dialect.h"
#include "devices/store_backends.h"
#include "devices/store_fixture.h"
#include "devices/sweep_spool.h"
#include "devices/sweep_uid.h"
#include "recording/sweep_recorder.h"
#include "support/silent_socket.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sched.h>
#include <thread>
#include <unistd.h>

using namespace trellion;
using namespace trellion::devices;
using namespace trellion::devices::testing;
using trellion::testing::SilentSocket;
using namespace std::chrono_literals;

namespace {

// A fixed base that the sweeps are dated from, as Start + 300 or Start + 600. Expected times then
// don't depend on the clock, and events can be compared by their distance from it.
constexpr Time Start = 1'700'000'000;

// Text for a failed check on an opened store. The pointer leads into the error inside the variant,
// so it is good only while that variant lives unchanged; a variant that holds a store gives a
// fixed word instead.
const char* messageOf(const std::variant<std::unique_ptr<DeviceStore>, StoreError>& opened)
{
    const auto* error = std::get_if<StoreError>(&opened);
    return error != nullptr ? error->message.c_str() : "opened";
}

// Whether a host name lookup in this process uses only /etc/hosts and DNS. A name service
// reached through a socket file (nscd, systemd-resolved, mDNS) answers from outside the
// test's network namespace, and would send the query to the real network.
bool lookupsStayInside()
{
    // The C library asks nscd before it follows nsswitch.conf, and nscd is not named in that file,
    // so its socket has to be looked for separately.
    if (QFile::exists(QStringLiteral("/var/run/nscd/socket"))) {
        return false;
    }
    // A file that cannot be read leaves the sources unknown, which counts as no: the caller then
    // skips its lookup instead of risking a query outside.
    QFile nsswitch(QStringLiteral("/etc/nsswitch.conf"));
    if (!nsswitch.open(QIODevice::ReadOnly)) {
        return false;
    }
    while (!nsswitch.atEnd()) {
        // Only the part before a # is kept, so "hosts: files dns # local" is read as "hosts: files
        // dns", and a line that is wholly a comment becomes empty and is passed over.
        const QString line = QString::fromUtf8(nsswitch.readLine()).section(QLatin1Char('#'), 0, 0);
        if (!line.trimmed().startsWith(QLatin1String("hosts:"))) {
            continue;
        }
        // Tabs and runs of blanks are reduced to one blank before the split: "hosts:\tfiles   dns"
        // gives "files" and "dns".
        const QStringList sources = line.section(QLatin1Char(':'), 1)
                                        .simplified()
                                        .split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString& source : sources) {
            // Every other word makes the answer no. That includes an action such as
            // [NOTFOUND=return], which is not a source at all; the result is a skipped row, not a
            // query that gets out.
            if (source != QLatin1String("files") && source != QLatin1String("dns")) {
                return false;
            }
        }
        // The first hosts line decides; a later one is not read.
        return true;
    }
    // Without a hosts line the library falls back on defaults that are not examined here, so the
    // answer is no.
    return false;
}

} // namespace

// Qt Test calls initTestCase once, then the test slots in the order they are declared, with
// cleanup after each run; a slot ending in _data supplies the rows of the one named like it. The
// tests share the server and m_dir. They keep apart by making a new database where they need one
// and by naming the spool file after the running test function.
class TestServerStore final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The namespace is left before anything else happens, because unshare changes only the calling
    // thread, and threads started later inherit what it has by then. Without root, unshare is not
    // even called, m_isolated stays false, and only the row that looks up a host name is skipped.
    void initTestCase()
    {
        // As root: a network namespace with only a loopback that is down. The server's socket
        // is a file, which every namespace reaches.
        m_isolated = ::geteuid() == 0 && ::unshare(CLONE_NEWNET) == 0;
        // A skip in initTestCase skips all test functions of the class, so a machine without the
        // server reports a skip, not a row of failures.
        if (!sharedServer().running()) {
            QSKIP("the private PostgreSQL server does not run");
        }
        QVERIFY(m_dir.isValid());
    }
    // The environment belongs to the whole process, so a password file set by one login row would
    // otherwise be used by the connections of later tests. Qt Test calls this after a failed row
    // too. The variable ends up unset, not put back to a value it had before the run.
    void cleanup() { qunsetenv("PGPASSFILE"); }

    void loginsTheServerRefuses_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("ownDatabase");
        QTest::addColumn<QByteArray>("passwords"); // PGPASSFILE's lines; empty: no such file
        QTest::addColumn<QString>("sentence");     // empty: the store opens
        // The fields of a line are host, port, database, role and password. A * matches anything,
        // which is needed because the database gets its name only when the row runs.
        QTest::newRow("the password in PGPASSFILE")
            << "secret" << true << QByteArray("*:*:*:secret:right\n") << QString();
        QTest::newRow("a wrong password in PGPASSFILE")
            << "secret" << true << QByteArray("*:*:*:secret:wrong\n")
            << "refused the login (connection to server on socket";
        // PGPASSFILE is still set for this row, to a file that does not exist. libpq then does not
        // turn to ~/.pgpass, so the password file of whoever runs the test cannot change the
        // result.
        QTest::newRow("no password anywhere")
            << "secret" << true << QByteArray()
            << "refused the login: its server asks for a password, and none is in ~/.pgpass, "
               "PGPASSFILE or the service file.";
        QTest::newRow("a role that may not log in")
            << "barred" << true << QByteArray() << "\"barred\" is not permitted to log in";
        // The server turns down a missing database while the session is being set up, and the
        // store reports that as a refused login too, not as an unreachable server.
        QTest::newRow("a database that does not exist")
            << "recorder" << false << QByteArray() << "\"nosuch\" does not exist";
    }
    void loginsTheServerRefuses()
    {
        QFETCH(QString, role);
        QFETCH(bool, ownDatabase);
        QFETCH(QByteArray, passwords);
        QFETCH(QString, sentence);
        const QString passwordFile = m_dir.filePath(QStringLiteral("pgpass"));
        // The rows share m_dir, so a file written by an earlier row would hand its password to the
        // row that is meant to have none.
        QFile::remove(passwordFile);
        if (!passwords.isEmpty()) {
            QFile file(passwordFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(passwords);
            // libpq ignores a password file that group or others may access. With ordinary default
            // permissions the row with the right password would fail for want of any password.
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
        qputenv("PGPASSFILE", passwordFile.toLocal8Bit());
        // A role that may not log in owns nothing.
        const QString owner = role == QStringLiteral("barred") ? QStringLiteral("recorder") : role;
        // The name "nosuch" is passed on without a database being made for it; the other rows get
        // a new one that their role, or recorder, owns.
        const QString database =
            ownDatabase ? sharedServer().makeDatabase(owner) : QStringLiteral("nosuch");
        const std::string location = sharedServer().location(database, role);
        auto opened = DeviceStore::open(location);
        if (sentence.isEmpty()) {
            QVERIFY2(std::holds_alternative<std::unique_ptr<DeviceStore>>(opened),
                     messageOf(opened));
            return;
        }
        QVERIFY(std::holds_alternative<StoreError>(opened));
        const StoreError& error = std::get<StoreError>(opened);
        QCOMPARE(int(error.kind), int(StoreError::Kind::LoginRefused));
        QVERIFY2(QString::fromStdString(error.message)
                     .startsWith(QString::fromStdString("The device store " + location)),
                 error.message.c_str());
        QVERIFY2(QString::fromStdString(error.message).contains(sentence), error.message.c_str());
    }

    void serversThatCannotBeReached_data()
    {
        QTest::addColumn<QString>("host"); // empty: a folder without a server's socket
        QTest::addColumn<QString>("words");
        QTest::newRow("no server on the socket") << QString() << "No such file or directory";
        // The top-level name .invalid is reserved and never resolves. Only the quoted host name is
        // expected in the message, as the words around it come from the resolver and depend on how
        // the lookup fails.
        QTest::newRow("an unknown host") << "nohost.invalid"
                                         << "\"nohost.invalid\"";
    }
    void serversThatCannotBeReached()
    {
        QFETCH(QString, host);
        QFETCH(QString, words);
        // Both conditions are needed: the namespace stops DNS queries from leaving, and
        // lookupsStayInside rules out helpers that answer through a socket file, which a network
        // namespace does not cut off. The row with the empty host needs neither and runs for every
        // user.
        if (!host.isEmpty() && (!m_isolated || !lookupsStayInside())) {
            QSKIP("a host name is looked up only in a network namespace of the test's own "
                  "(as root), by the resolver library alone");
        }
        // libpq takes a host that starts with a slash as the folder of the server's socket. m_dir
        // must hold no such socket at this point; the test that puts a SilentSocket there is
        // declared later.
        const QString place = host.isEmpty() ? m_dir.path() : host;
        const std::string location = "host=" + place.toStdString() + " dbname=trellion";
        QElapsedTimer timer;
        timer.start();
        auto opened = DeviceStore::open(location);
        QVERIFY(std::holds_alternative<StoreError>(opened));
        const StoreError& error = std::get<StoreError>(opened);
        QCOMPARE(int(error.kind), int(StoreError::Kind::Unreachable));
        QVERIFY2(QString::fromStdString(error.message)
                     .startsWith(QString::fromStdString("The device store " + location +
                                                        " cannot be reached (")),
                 error.message.c_str());
        QVERIFY2(QString::fromStdString(error.message).contains(words), error.message.c_str());
        QVERIFY(timer.elapsed() < 20'000); // catches a hang, not a speed
    }

    // A socket that takes the connection and never answers: the wait ends at its bound, or
    // at once when a stop is asked for.
    void aServerThatNeverAnswers_data()
    {
        QTest::addColumn<bool>("stopped");
        QTest::newRow("the bound") << false;
        QTest::newRow("a stop request") << true;
    }
    void aServerThatNeverAnswers()
    {
        QFETCH(bool, stopped);
        const SilentSocket silent(m_dir.path());
        QVERIFY(silent.listening());
        // Read by the waiting open and written by the other thread, hence atomic. The waits hold
        // only its address, so it has to outlive the call to open.
        std::atomic<bool> stop{false};
        ServerWaits waits;
        // The stopped row gets a bound far above the 20 s checked at the end, so that only the
        // stop request can end the wait in time. The other row gets a short bound to run into.
        waits.connect = stopped ? 60s : 2s;
        waits.stop = &stop;
        std::thread stopper;
        if (stopped) {
            // The delay lets open get as far as waiting for the server, so that the request
            // interrupts a wait under way instead of being found at the start.
            stopper = std::thread([&stop] {
                std::this_thread::sleep_for(300ms);
                stop = true;
            });
        }
        QElapsedTimer timer;
        timer.start();
        auto opened =
            DeviceStore::open("host=" + m_dir.path().toStdString() + " dbname=trellion", waits);
        const qint64 took = timer.elapsed();
        // The thread is joined before the first check. A failing check returns from the function,
        // and destroying a thread that is still joinable ends the whole program; the thread also
        // writes to a local variable here.
        if (stopper.joinable()) {
            stopper.join();
        }
        QVERIFY(std::holds_alternative<StoreError>(opened));
        const StoreError& error = std::get<StoreError>(opened);
        QCOMPARE(int(error.kind), int(StoreError::Kind::NoAnswer));
        // Both endings are of the kind NoAnswer and only the sentence tells them apart. The 2 s in
        // it is the connect bound set above, so the two must change together.
        QVERIFY2(error.message.ends_with(stopped ? " was not waited for: the program is stopping."
                                                 : " did not answer within 2 s."),
                 error.message.c_str());
        QVERIFY(took < 20'000); // far below the 60 s bound when stopped
    }

    // The server's process for this store stops answering in the middle of a session (SIGSTOP):
    // a recording ends at the statement's bound, and the connection is given up.
    void aServerThatStopsAnsweringMidway()
    {
        ServerWaits waits;
        waits.statement = 2s;
        auto opened = DeviceStore::open(newServerStore(), waits);
        QVERIFY2(std::holds_alternative<std::unique_ptr<DeviceStore>>(opened), messageOf(opened));
        auto store = std::get<std::unique_ptr<DeviceStore>>(std::move(opened));
        QVERIFY(std::holds_alternative<RecordedSweep>(
            store->record(sweepFrom(QStringLiteral("1-254: 1=G 7=A"), Start))));
        // countRows serves here to read a single number: the process the server runs for this one
        // connection. The number can be signalled because that server runs on the same machine.
        const auto backend =
            static_cast<pid_t>(countRows(store->connection(), "SELECT pg_backend_pid()"));
        // This guards the kill below: a pid of 0 would stop the test's own process group, and -1
        // every process it may signal.
        QVERIFY(backend > 0);
        // A stopped process keeps its socket open, so the store sees silence and not a closed
        // connection. Ending the process instead would test the lost connection, which has a test
        // of its own further down.
        QCOMPARE(::kill(backend, SIGSTOP), 0);
        QElapsedTimer timer;
        timer.start();
        auto recorded = store->record(sweepFrom(QStringLiteral("1-254: 1=G 7=A 8=B"), Start + 300));
        // The time is taken before the process is let go on, and both come before the checks: a
        // failing check returns at once and would leave the server with a process that stays
        // stopped.
        const qint64 took = timer.elapsed();
        ::kill(backend, SIGCONT);
        QVERIFY(std::holds_alternative<StoreError>(recorded));
        const StoreError& error = std::get<StoreError>(recorded);
        QCOMPARE(int(error.kind), int(StoreError::Kind::NoAnswer));
        // The sentence names 7 s although the statement bound above is 2 s, so the store waits 5 s
        // longer than the bound it was given. A change to either number shows up here.
        QVERIFY2(error.message.ends_with(" did not answer within 7 s."), error.message.c_str());
        // After a wait that ran out, an answer could still arrive late and be taken for that of
        // the next statement, so the connection must not be used again.
        QVERIFY(store->lost());
        QVERIFY(took < 30'000);
    }

    // Another session holds the store's write lock longer than the bound: "stayed busy", as a
    // file another recorder holds, for a recording and for a label.
    void anotherWriterHoldingTheStoreTooLong()
    {
        const std::string location = newServerStore();
        ServerWaits waits;
        // Only the store under test gets the short lock bound; the session that holds the lock is
        // opened with the default waits.
        waits.lock = 1s;
        auto opened = DeviceStore::open(location, waits);
        QVERIFY2(std::holds_alternative<std::unique_ptr<DeviceStore>>(opened), messageOf(opened));
        auto store = std::get<std::unique_ptr<DeviceStore>>(std::move(opened));
        QVERIFY(std::holds_alternative<RecordedSweep>(
            store->record(sweepFrom(QStringLiteral("1-254: 1=G 7=A"), Start))));
        auto holding = DeviceStore::open(location);
        QVERIFY(std::holds_alternative<std::unique_ptr<DeviceStore>>(holding));
        // The reference leads into the store owned by holding, which must therefore stay alive
        // until the last ROLLBACK.
        StoreConnection& holder = std::get<std::unique_ptr<DeviceStore>>(holding)->connection();
        // A transaction begun for Change shuts out every other writer until it ends. It is left
        // open on purpose while the two calls below run into their bound.
        QVERIFY(holder.execute(beginTransaction(Backend::Server, TransactionPurpose::Change)));
        const auto recorded =
            store->record(sweepFrom(QStringLiteral("1-254: 1=G 7=A 8=B"), Start + 300));
        const auto labelled = store->label(macBytesNamed(QStringLiteral("A")), "Files");
        // get_if gives null for a call that went through, which the first check in the loop
        // catches before the pointer is used. The pointers lead into the two results above, which
        // outlive the loop.
        for (const StoreError* error :
             {std::get_if<StoreError>(&recorded), std::get_if<StoreError>(&labelled)}) {
            QVERIFY(error != nullptr);
            QCOMPARE(int(error->kind), int(StoreError::Kind::Busy));
            QCOMPARE(error->message, "The device store " + location +
                                         " stayed busy: another program held it longer than 1 s.");
        }
        QVERIFY(holder.execute("ROLLBACK"));
        // The store is still whole and in use.
        QVERIFY(std::holds_alternative<RecordedSweep>(
            store->record(sweepFrom(QStringLiteral("1-254: 1=G 7=A 8=B"), Start + 600))));

        // A recorder of the lab's subnet, in the middle of its sweep, keeps out another of
        // that subnet and a label, but not a sensor of the next subnet.
        QVERIFY(holder.execute(beginTransaction(Backend::Server, TransactionPurpose::Record)));
        // A transaction begun for Record does not shut out the other recorders by itself; the lock
        // is taken per subnet, by this statement, under a key made from an address of the subnet.
        const auto lock = holder.prepare(networkLock(Backend::Server));
        lock->bind(":subnet", networkLockKey(labAddress(0)));
        // Preparing and binding lock nothing. The lock is taken by the step and held until the
        // transaction ends, so the step has to come before the three calls below.
        QCOMPARE(int(lock->step()), int(Step::Row));
        const auto sameSubnet =
            store->record(sweepFrom(QStringLiteral("1-254: 1=G 7=A"), Start + 900));
        // Its subnet gives another lock key, so it need not wait, although it reaches the same
        // store at the same time.
        const auto nextSubnet = store->record(
            onNextSubnet(sweepFrom(QStringLiteral("1-254: 1=G 7=A"), Start + 900), 1));
        const auto labelledMeanwhile = store->label(macBytesNamed(QStringLiteral("A")), "Files");
        QCOMPARE(int(std::get<StoreError>(sameSubnet).kind), int(StoreError::Kind::Busy));
        QVERIFY(std::holds_alternative<RecordedSweep>(nextSubnet));
        // A label is written in a Change transaction, which has to wait for any recorder, whatever
        // its subnet.
        QCOMPARE(int(std::get<StoreError>(labelledMeanwhile).kind), int(StoreError::Kind::Busy));
        QVERIFY(holder.execute("ROLLBACK"));
    }

    void aSchemaNewerThanTheProgramIsLeftAsItIs()
    {
        const QString database = sharedServer().makeDatabase();
        const std::string location = sharedServer().location(database, QStringLiteral("recorder"));
        {
            auto opened = DeviceStore::open(location);
            QVERIFY2(std::holds_alternative<std::unique_ptr<DeviceStore>>(opened),
                     messageOf(opened));
            QVERIFY(std::holds_alternative<RecordedSweep>(
                std::get<std::unique_ptr<DeviceStore>>(opened)->record(
                    sweepFrom(QStringLiteral("1-254: 1=G 7=A"), Start))));
        }
        // The store was closed at the end of the block above, so the change is met by a fresh
        // open, where the schema is checked. Version 4 is one above the 3 this program knows;
        // raising the program's own version means raising this number and the sentence below.
        QVERIFY(
            sharedServer().run(QStringLiteral("UPDATE trellion_schema SET version = 4"), database));
        // Reading is refused as well as writing, since a newer schema may mean something else by
        // the same tables.
        for (const StoreAccess access :
             {StoreAccess::Record, StoreAccess::Change, StoreAccess::Read}) {
            auto opened = DeviceStore::openExisting(location, access);
            QVERIFY(std::holds_alternative<StoreError>(opened));
            const StoreError& error = std::get<StoreError>(opened);
            QCOMPARE(int(error.kind), int(StoreError::Kind::NewerSchema));
            QCOMPARE(error.message,
                     "The device store " + location +
                         " was written by a newer Trellion (schema 4, this one knows up to 3); "
                         "it is left as it is.");
        }
        // Read past the store, straight from the server: the version was not set back, and the one
        // sweep recorded earlier is still there.
        QCOMPARE(
            sharedServer().value(QStringLiteral("SELECT version FROM trellion_schema"), database),
            QStringLiteral("4"));
        QCOMPARE(sharedServer().value(QStringLiteral("SELECT COUNT(*) FROM sweeps"), database),
                 QStringLiteral("1"));
    }

    void anotherProgramsTablesAreLeftAsTheyAre()
    {
        const QString database = sharedServer().makeDatabase();
        // The table carries a name the store uses too, but other columns. It is given to recorder
        // so that the refusal comes from what the table is and not from a missing grant.
        QVERIFY(sharedServer().run(
            QStringLiteral("CREATE TABLE devices (name text); INSERT INTO devices VALUES ('kept');"
                           " ALTER TABLE devices OWNER TO recorder"),
            database));
        const std::string location = sharedServer().location(database, QStringLiteral("recorder"));
        for (const StoreAccess access : {StoreAccess::Record, StoreAccess::Read}) {
            auto opened = DeviceStore::openExisting(location, access);
            QVERIFY(std::holds_alternative<StoreError>(opened));
            const StoreError& error = std::get<StoreError>(opened);
            QCOMPARE(int(error.kind), int(StoreError::Kind::NotAStore));
            QCOMPARE(error.message, "The device store " + location +
                                        " holds tables of another program (devices); they are "
                                        "left as they are.");
        }
        QCOMPARE(sharedServer().value(QStringLiteral("SELECT name FROM devices"), database),
                 QStringLiteral("kept"));
        // to_regclass gives NULL for a table that does not exist, where a SELECT from it would be
        // an error. The "t" is the server's text for true: no table of the store was made beside
        // the foreign one.
        QCOMPARE(sharedServer().value(QStringLiteral("SELECT to_regclass('trellion_schema') IS "
                                                     "NULL"),
                                      database),
                 QStringLiteral("t"));
    }

    // The store was made by recorder; reader may read it (SELECT), stranger nothing.
    void rolesWithoutTheGrantsTheyNeed_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("words"); // empty: it works; "store init": that sentence
        QTest::newRow("stranger makes a store where it may not make tables") << "stranger"
                                                                             << "make"
                                                                             << "store init";
        QTest::newRow("reader lists the store") << "reader"
                                                << "list" << QString();
        // For reader the store opens, since it may read everything; the refusal comes only with
        // the first write, and the sentence names the table that was refused.
        QTest::newRow("reader records") << "reader"
                                        << "record"
                                        << "permission denied for table networks";
        QTest::newRow("reader labels") << "reader"
                                       << "label"
                                       << "permission denied for table networks";
        QTest::newRow("stranger lists a store it may not read")
            << "stranger"
            << "list"
            << "permission denied for table trellion_schema";
    }
    void rolesWithoutTheGrantsTheyNeed()
    {
        QFETCH(QString, role);
        QFETCH(QString, action);
        QFETCH(QString, words);
        const QString database = sharedServer().makeDatabase();
        // The make row needs an empty database. The others get a store made by recorder with two
        // devices in it, G and A.
        if (action != QStringLiteral("make")) {
            auto made =
                DeviceStore::open(sharedServer().location(database, QStringLiteral("recorder")));
            QVERIFY2(std::holds_alternative<std::unique_ptr<DeviceStore>>(made), messageOf(made));
            QVERIFY(std::holds_alternative<RecordedSweep>(
                std::get<std::unique_ptr<DeviceStore>>(made)->record(
                    sweepFrom(QStringLiteral("1-254: 1=G 7=A"), Start))));
            // This grant covers only tables that exist when it is given, so it has to come after
            // the store was made. Nothing is granted to stranger.
            QVERIFY(sharedServer().run(
                QStringLiteral("GRANT SELECT ON ALL TABLES IN SCHEMA public TO reader"), database));
        }
        const std::string location = sharedServer().location(database, role);
        std::optional<StoreError> error;
        if (action == QStringLiteral("list")) {
            auto opened = DeviceStore::openExisting(location, StoreAccess::Read);
            if (auto* failed = std::get_if<StoreError>(&opened)) {
                error = *failed;
            } else {
                QVERIFY(std::holds_alternative<std::unique_ptr<DeviceStore>>(opened));
                const auto listed = std::get<std::unique_ptr<DeviceStore>>(opened)->devices(0);
                QVERIFY(std::holds_alternative<std::vector<Device>>(listed));
                QCOMPARE(std::get<std::vector<Device>>(listed).size(), std::size_t(2));
            }
        } else {
            // The access fits the action: Change for a label, Record for recording and for making
            // a store. The make row is expected to fail in this call, before there is a store to
            // act on.
            auto opened = DeviceStore::openExisting(location, action == QStringLiteral("label")
                                                                  ? StoreAccess::Change
                                                                  : StoreAccess::Record);
            if (auto* failed = std::get_if<StoreError>(&opened)) {
                error = *failed;
            } else {
                QVERIFY(std::holds_alternative<std::unique_ptr<DeviceStore>>(opened));
                auto& store = *std::get<std::unique_ptr<DeviceStore>>(opened);
                if (action == QStringLiteral("label")) {
                    auto labelled = store.label(macBytesNamed(QStringLiteral("A")), "Files");
                    // std::get throws when the label went through, so a grant that is too wide
                    // fails the row here.
                    error = std::get<StoreError>(labelled);
                } else {
                    auto recorded =
                        store.record(sweepFrom(QStringLiteral("1-254: 1=G 7=A"), Start + 300));
                    QVERIFY(std::holds_alternative<StoreError>(recorded));
                    error = std::get<StoreError>(recorded);
                }
            }
        }
        if (words.isEmpty()) {
            QVERIFY2(!error, error ? error->message.c_str() : "");
            return;
        }
        QVERIFY(error);
        QCOMPARE(int(error->kind), int(StoreError::Kind::NotPermitted));
        // This case has a sentence of its own because a missing grant is not the whole trouble:
        // there are no tables yet, and someone with more rights has to make them.
        if (words == QStringLiteral("store init")) {
            QCOMPARE(QString::fromStdString(error->message),
                     QString::fromStdString("The device store " + location) +
                         " holds no tables of Trellion yet, and the role " + role +
                         " may not make them: run trellion-scan store init there with a role "
                         "that may create tables.");
            return;
        }
        QCOMPARE(QString::fromStdString(error->message),
                 QString::fromStdString("The device store " + location) +
                     " cannot be used: the role " + role + " lacks a grant it needs (" + words +
                     ").");
    }

    // The server ends the store's session (a restart, an administrator): that sweep is kept on
    // this machine, and the next one connects again and records it first.
    void aLostConnectionIsMadeAgainAtTheNextSweep()
    {
        const QString database = sharedServer().makeDatabase();
        recording::SweepRecorder recorder(
            settingsFor(sharedServer().location(database, QStringLiteral("recorder"))));
        QVERIFY(sweep(recorder, QStringLiteral("1-254: 1=G 7=A"), Start).recorded);
        // Only the recorder role's sessions in this test's database are ended, so the session that
        // runs this statement and those of other databases go on.
        QVERIFY(sharedServer().run(
            QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE "
                           "datname = '%1' AND usename = 'recorder'")
                .arg(database)));
        // The recorder still believes it is connected and learns of the loss only when it uses the
        // connection, which is why this sweep cannot be recorded directly.
        const recording::SweepOutcome lost =
            sweep(recorder, QStringLiteral("1-254: 1=G 7=A 8=B"), Start + 300);
        QVERIFY(!lost.recorded);
        QVERIFY(lost.spooled);
        QVERIFY(lost.storeProblem);
        QVERIFY2(lost.storeProblem->find("the connection to its server was lost") !=
                     std::string::npos,
                 lost.storeProblem->c_str());
        const recording::SweepOutcome again =
            sweep(recorder, QStringLiteral("1-254: 1=G 7=A 8=B"), Start + 600);
        QVERIFY2(again.recorded, again.storeProblem ? again.storeProblem->c_str() : "");
        // The kept sweep keeps its own start, Start + 300, though it reaches the server only with
        // the sweep of Start + 600.
        QCOMPARE(again.replayed.size(), std::size_t(1));
        QCOMPARE(again.replayed[0].started, Start + 300);
        // Three in all: the sweep before the loss, the one that was kept, and the one that brought
        // it along.
        QCOMPARE(sharedServer().value(QStringLiteral("SELECT COUNT(*) FROM sweeps"), database),
                 QStringLiteral("3"));
    }

    // The server is stopped for three sweeps and started again: each of them is kept on this
    // machine, and the next sweep records them first, oldest first, each once with its own
    // time, giving the events the same sweeps recorded as they came give.
    void sweepsKeptWhileTheServerIsDownArriveOnceInOrder()
    {
        // Two databases: one goes through the outage, the other takes the same sweeps without one
        // and supplies the events to compare with.
        const QString database = sharedServer().makeDatabase();
        const QString direct = sharedServer().makeDatabase();
        const std::string location = sharedServer().location(database, QStringLiteral("recorder"));
        recording::SweepRecorder recorder(settingsFor(location));
        // Each text gives the range swept and then the hosts that answered, as last part of the
        // address and device name: 10=C is device C at the address ending in 10. C stood at 9 the
        // sweep before, hence "moved".
        const QStringList sweeps{
            QStringLiteral("1-254: 1=G 7=A 8=B"),
            QStringLiteral("1-254: 1=G 7=A 9=C"),           // kept: B gone, C new
            QStringLiteral("1-254: 1=G 8=B 9=C"),           // kept: A gone, B back
            QStringLiteral("1-254: 1=G 7=A 8=B 10=C"),      // kept: A back, C moved
            QStringLiteral("1-254: 1=G 7=A 8=B 10=C 11=D"), // D new
        };
        const QStringList names = namesIn(sweeps.join(' '));
        // Gives sweep 0 the time Start and sweep 3 the time Start + 900. Both databases use it, so
        // their events can be compared with their times.
        const auto when = [](int number) {
            return Start + number * 300;
        };
        QVERIFY(sweep(recorder, sweeps[0], when(0)).recorded);
        // The server is shared with the tests after this one, so it has to be running again before
        // this test ends.
        QVERIFY(sharedServer().stopServer());
        for (int number = 1; number <= 3; ++number) {
            const recording::SweepOutcome kept = sweep(recorder, sweeps[number], when(number));
            QVERIFY(!kept.recorded);
            QVERIFY2(kept.spooled, kept.storeProblem ? kept.storeProblem->c_str() : "");
            QVERIFY2(kept.storeProblem->starts_with("The device store " + location +
                                                    " cannot be reached"),
                     kept.storeProblem->c_str());
        }
        QVERIFY(sharedServer().startServer());
        const recording::SweepOutcome reached = sweep(recorder, sweeps[4], when(4));
        QVERIFY2(reached.recorded, reached.storeProblem ? reached.storeProblem->c_str() : "");
        QVERIFY(!reached.spooled);
        QCOMPARE(reached.replayed.size(), std::size_t(3));

        // The same sweeps recorded as they came, in a database of their own.
        auto opened =
            DeviceStore::open(sharedServer().location(direct, QStringLiteral("recorder")));
        QVERIFY2(std::holds_alternative<std::unique_ptr<DeviceStore>>(opened), messageOf(opened));
        auto& reference = *std::get<std::unique_ptr<DeviceStore>>(opened);
        QStringList expected;
        QStringList got;
        // The time goes into the text as its distance from Start, so an event of sweep 2 begins
        // with 600. A replay that used the time of arrival would begin with 1200 and fail the
        // comparison.
        const auto eventsOf = [&names](const RecordedSweep& recorded) {
            QStringList texts;
            for (const DeviceEvent& event : recorded.events) {
                texts << QString::number(event.time - Start) + QLatin1Char(' ') +
                             eventText(event, names);
            }
            return texts;
        };
        for (int number = 0; number < sweeps.size(); ++number) {
            const auto recorded = reference.record(sweepFrom(sweeps[number], when(number)));
            QVERIFY(std::holds_alternative<RecordedSweep>(recorded));
            // Sweep 0 was recorded before the outage and is not part of the outcome in reached, so
            // its events are left out on this side too.
            if (number > 0) {
                expected << eventsOf(std::get<RecordedSweep>(recorded));
            }
        }
        // Replayed sweep 0 is sweep 1 of the list, hence the shift by one. Comparing each start
        // also proves the order, oldest first.
        for (int number = 0; number < 3; ++number) {
            QCOMPARE(reached.replayed[number].started, when(number + 1));
            got << eventsOf(reached.replayed[number]);
        }
        got << eventsOf(*reached.recorded);
        QCOMPARE(got, expected);
        // Keeps two empty lists from passing as equal. The notes beside the sweeps name seven
        // changes, so six is a lower bound and not the exact count.
        QVERIFY(got.size() >= 6);

        // Each sweep once, in order, with its own time; nothing left in the spool.
        auto recordedStore = DeviceStore::open(location);
        QVERIFY(std::holds_alternative<std::unique_ptr<DeviceStore>>(recordedStore));
        StoreConnection& db = std::get<std::unique_ptr<DeviceStore>>(recordedStore)->connection();
        QCOMPARE(countRows(db, "SELECT COUNT(*) FROM sweeps"), 5);
        // Five rows with five different uids: no sweep was recorded twice under one uid.
        QCOMPARE(countRows(db, "SELECT COUNT(DISTINCT uid) FROM sweeps"), 5);
        // The ids follow the order of recording, so reading by id and finding the times ascending
        // shows that the kept sweeps went in before the one that found the server back.
        const auto times = db.prepare("SELECT started FROM sweeps ORDER BY id");
        for (int number = 0; number < sweeps.size(); ++number) {
            QCOMPARE(int(times->step()), int(Step::Row));
            QCOMPARE(times->integer(0), when(number));
        }
        const auto all = std::get<std::vector<DeviceEvent>>(
            std::get<std::unique_ptr<DeviceStore>>(recordedStore)->events(0, 0));
        // These are the events of the whole store, sweep 0 included, while expected leaves sweep 0
        // out. Equal counts therefore also show that a network's first sweep raises no events.
        QCOMPARE(qsizetype(all.size()), expected.size());
        QCOMPARE(keptCount(), 0);
    }

    // A sweep whose COMMIT reached the server but whose answer was lost is both on the server
    // and kept on this machine: its replay records nothing, and it leaves the spool.
    void aSweepTheServerHoldsIsNotRecordedAgainFromTheSpool()
    {
        const std::string location = newServerStore();
        SweepRecord committed = sweepFrom(QStringLiteral("1-254: 1=G 7=A"), Start);
        // The uid is what the server knows the sweep by. It is set before the record is both
        // recorded and kept, so that the two copies carry the same one.
        committed.uid = newSweepUid();
        {
            auto opened = DeviceStore::open(location);
            QVERIFY2(std::holds_alternative<std::unique_ptr<DeviceStore>>(opened),
                     messageOf(opened));
            QVERIFY(std::holds_alternative<RecordedSweep>(
                std::get<std::unique_ptr<DeviceStore>>(opened)->record(committed)));
            auto file = DeviceStore::open(spoolPath());
            QVERIFY2(std::holds_alternative<std::unique_ptr<DeviceStore>>(file), messageOf(file));
            SweepSpool spool(*std::get<std::unique_ptr<DeviceStore>>(file));
            // A sweep is kept under the location it was meant for, so this must be the very text
            // the recorder is given below, or the replay would not find it.
            QVERIFY(std::holds_alternative<int>(spool.keep(location, committed, Start)));
        }
        QCOMPARE(keptCount(), 1);
        recording::SweepRecorder recorder(settingsFor(location));
        const recording::SweepOutcome next =
            sweep(recorder, QStringLiteral("1-254: 1=G 7=A 8=B"), Start + 300);
        QVERIFY2(next.recorded, next.storeProblem ? next.storeProblem->c_str() : "");
        // A sweep the server already holds is not reported as replayed, so a front does not tell
        // its events a second time. It still leaves the spool, as the count below shows.
        QVERIFY(next.replayed.empty());
        QCOMPARE(next.recorded->events.size(), std::size_t(1)); // B is new
        QCOMPARE(keptCount(), 0);
        auto opened = DeviceStore::open(location);
        // Two rows: the sweep committed at first and the new one. A replay that recorded again
        // would make three.
        QCOMPARE(countRows(std::get<std::unique_ptr<DeviceStore>>(opened)->connection(),
                           "SELECT COUNT(*) FROM sweeps"),
                 2);
    }

    // A server that refuses the login is the user's to mend: nothing is kept, as before.
    void aRefusedLoginKeepsNothing()
    {
        const QString database = sharedServer().makeDatabase();
        recording::SweepRecorder recorder(
            settingsFor(sharedServer().location(database, QStringLiteral("barred"))));
        const recording::SweepOutcome refused =
            sweep(recorder, QStringLiteral("1-254: 1=G 7=A"), Start);
        QVERIFY(!refused.spooled);
        QVERIFY(refused.storeUnopened);
        QVERIFY2(refused.storeProblem->find("refused the login") != std::string::npos,
                 refused.storeProblem->c_str());
        // Not even an empty spool file is made, which is why the path is checked and not
        // keptCount, which gives 0 either way.
        QVERIFY(!QFile::exists(QString::fromStdString(spoolPath())));
    }

    // A stop request between two kept sweeps ends the replay at once: the rest, and this
    // sweep, stay kept.
    void aStopRequestEndsTheReplay()
    {
        const std::string location = newServerStore();
        {
            auto file = DeviceStore::open(spoolPath());
            QVERIFY(std::holds_alternative<std::unique_ptr<DeviceStore>>(file));
            SweepSpool spool(*std::get<std::unique_ptr<DeviceStore>>(file));
            // Each sweep gets a uid and a start of its own, so the spool holds three separate
            // sweeps and not one kept three times.
            for (int number = 0; number < 3; ++number) {
                SweepRecord kept = sweepFrom(QStringLiteral("1-254: 1=G 7=A"), Start + number);
                kept.uid = newSweepUid();
                QVERIFY(std::holds_alternative<int>(spool.keep(location, kept, kept.started)));
            }
        }
        // Declared before the recorder, which holds its address through the waits, so it is
        // destroyed after it.
        std::atomic<bool> stop{false};
        ServerWaits waits;
        waits.stop = &stop;
        recording::SweepRecorder recorder(settingsFor(location));
        recorder.setServerWaits(waits);
        // The store is opened while no stop is asked for. With the flag already set, the
        // connection itself would be given up and the replay never reached.
        QVERIFY(!recorder.openStore());
        stop = true;
        QElapsedTimer timer;
        timer.start();
        const recording::SweepOutcome stopped =
            sweep(recorder, QStringLiteral("1-254: 1=G 7=A"), Start + 300);
        QVERIFY(timer.elapsed() < 10'000); // catches a wait on the server, not a speed
        QVERIFY(stopped.spooled);
        QVERIFY(stopped.replayed.empty());
        // The three kept beforehand and the one just swept: none was sent, and none was lost.
        QCOMPARE(keptCount(), 4);
    }

private:
    // This test function's spool file, in the test's folder.
    std::string spoolPath() const
    {
        // m_dir lives as long as the class and is not emptied between tests, so the name of the
        // test function keeps one test's sweeps out of another's count.
        return m_dir
            .filePath(QString::fromLatin1(QTest::currentTestFunction()) +
                      QStringLiteral("-spool.sqlite"))
            .toStdString();
    }
    // The second and third settings stay empty, so the recorder is given only where the store is
    // and where to keep sweeps that cannot reach it.
    recording::RecorderSettings settingsFor(const std::string& location) const
    {
        return {location, {}, {}, spoolPath()};
    }
    // How many sweeps the spool keeps, for any server.
    int keptCount() const
    {
        // Opened for reading, so that counting changes nothing. A spool that cannot be opened,
        // such as one not made yet, counts as 0.
        auto file = DeviceStore::openExisting(spoolPath(), StoreAccess::Read);
        auto* store = std::get_if<std::unique_ptr<DeviceStore>>(&file);
        return store == nullptr
                   ? 0
                   : static_cast<int>(
                         countRows((*store)->connection(), "SELECT COUNT(*) FROM spooled_sweeps"));
    }
    // One sweep through the recorder, as a front hands it over.
    static recording::SweepOutcome sweep(recording::SweepRecorder& recorder, const QString& hosts,
                                         Time started)
    {
        // The text is turned into a full record first, and its parts are then handed over apart,
        // hosts and run details. The record's own uid is not passed on.
        const SweepRecord record = sweepFrom(hosts, started);
        return recorder.finish(
            record.hosts,
            {record.started, record.first, record.last, record.path, record.gatewayAddress, {}});
    }

    QTemporaryDir m_dir;
    // Stays false unless initTestCase got a namespace; the row that looks up a host name is
    // skipped then.
    bool m_isolated = false;
};

// Runs with an application object that has no GUI, so no display is needed.
QTEST_GUILESS_MAIN(TestServerStore)
#include "test_server_store.moc"
