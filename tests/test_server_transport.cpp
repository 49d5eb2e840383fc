// How a store on a server is reached: over TLS as the location's sslmode asks (private servers on
// 127.0.0.1 with a certificate of a test authority made at test time), and through a location
// that names several hosts, as libpq defines it (target_session_attrs=read-write skips a host
// nothing listens on and a read-only server). Every server is the test's own, on loopback or a
// socket file; a host name is looked up only when /etc/hosts names it.
#include "devices/device_store.h"
#include "devices/store_backends.h"
#include "devices/store_fixture.h"
#include "support/private_postgres.h"
#include "support/silent_socket.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <memory>

using namespace trellion;
using namespace trellion::devices;
using namespace trellion::devices::testing;
using trellion::testing::PrivatePostgres;
using trellion::testing::ServerOptions;
using trellion::testing::SilentSocket;
using namespace std::chrono_literals;

namespace {

constexpr Time Start = 1'700'000'000;

// The pointer reaches into the error held by opened, so opened must outlive its use. Given a store
// it returns the literal "opened", which lets a QVERIFY2 build its message whether or not the
// check holds.
const char* messageOf(const std::variant<std::unique_ptr<DeviceStore>, StoreError>& opened)
{
    const auto* error = std::get_if<StoreError>(&opened);
    return error != nullptr ? error->message.c_str() : "opened";
}

// Whether /etc/hosts gives localhost as 127.0.0.1, so that a lookup of it stays on this
// machine (the resolver reads the file before asking anyone).
bool localhostInHostsFile()
{
    // A file that cannot be read counts as no entry, so the caller skips its localhost rows
    // instead of risking a lookup elsewhere.
    QFile hosts(QStringLiteral("/etc/hosts"));
    if (!hosts.open(QIODevice::ReadOnly)) {
        return false;
    }
    while (!hosts.atEnd()) {
        const QStringList words = QString::fromUtf8(hosts.readLine())
                                      .section(QLatin1Char('#'), 0, 0)
                                      .simplified()
                                      .split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // The address comes first and its names follow. A line that gives localhost as ::1 does
        // not count, because the test's locations need the IPv4 loopback address.
        if (words.size() > 1 && words.front() == QLatin1String("127.0.0.1") &&
            words.mid(1).contains(QLatin1String("localhost"))) {
            return true;
        }
    }
    return false;
}

// Records one sweep into location and reads its devices back through a read-only session.
// Empty when both worked, else what failed.
QString recordAndReadBack(const std::string& location)
{
    {
        // The inner block destroys the recording store before the location is opened again, so
        // what is read back comes from the server and not from an object that still remembers the
        // sweep.
        auto opened = DeviceStore::open(location);
        if (auto* error = std::get_if<StoreError>(&opened)) {
            return QString::fromStdString(error->message);
        }
        auto recorded = std::get<std::unique_ptr<DeviceStore>>(opened)->record(
            sweepFrom(QStringLiteral("1-254: 1=G 7=A"), Start));
        if (auto* error = std::get_if<StoreError>(&recorded)) {
            return QString::fromStdString(error->message);
        }
    }
    auto opened = DeviceStore::openExisting(location, StoreAccess::Read);
    if (auto* error = std::get_if<StoreError>(&opened)) {
        return QString::fromStdString(error->message);
    }
    // openExisting can also return a third alternative that is neither a store nor an error. After
    // a successful record it would mean that the second session reached a place without the store,
    // as could happen if a location with several hosts led to another server.
    if (!std::holds_alternative<std::unique_ptr<DeviceStore>>(opened)) {
        return QStringLiteral("the store was not found again");
    }
    const auto listed = std::get<std::unique_ptr<DeviceStore>>(opened)->devices(0);
    if (auto* error = std::get_if<StoreError>(&listed)) {
        return QString::fromStdString(error->message);
    }
    const auto& devices = std::get<std::vector<Device>>(listed);
    // The sweep text names two addresses, 1 and 7, so two devices must come back. The second is
    // checked in full: hardware address A, last seen at address 7.
    if (devices.size() != 2 || devices[1].mac != macNamed(QStringLiteral("A")) ||
        devices[1].lastAddress != labAddress(7)) {
        return QStringLiteral("the devices read back are not the sweep's");
    }
    return {};
}

} // namespace

// The three servers are started once and shared by the test functions. What keeps rows apart is
// the database: secureLocations asks for a new one on the TLS server, severalHosts makes one under
// a numbered name on both of its servers. A row can therefore check that exactly one sweep, or no
// table at all, is there.
class TestServerTransport final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // A server that fails to start is not an error here. The tests ask running() and skip with
        // problem() as the reason, so a machine without PostgreSQL still passes the test that
        // needs no server.
        m_tls = std::make_unique<PrivatePostgres>(ServerOptions{.tcp = true, .tls = true});
        m_plain = std::make_unique<PrivatePostgres>(ServerOptions{.tcp = true});
        // Made without tcp, so severalHosts reaches it through the folder of its socket file and
        // port 5432.
        m_readOnly = std::make_unique<PrivatePostgres>(ServerOptions{.readOnly = true});
        m_services = m_dir.filePath(QStringLiteral("pg_service.conf"));
    }
    // Qt Test runs this after each data row, also after one that failed or was skipped. Without it
    // the service file of one row would still be in force for later connections of the process.
    void cleanup() { qunsetenv("PGSERVICEFILE"); }

    // {port}: the TLS server's, {plain}: the port of a server without TLS, {ca}: the
    // authority that signed the server's certificate ({caurl} percent-encoded for a URI),
    // {other}: one that did not, {db}: a new database on the TLS server.
    void secureLocations_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("words");  // empty: it records and reads back
        QTest::addColumn<bool>("encrypted"); // the session it records in is
        QTest::newRow("verify-full with the server's authority")
            << "host=localhost port={port} dbname={db} user=recorder sslmode=verify-full "
               "sslrootcert={ca}"
            << QString() << true;
        // The authority's path goes into the query part of a URI, so it is put in percent-encoded.
        // The keyword form above takes it as it is.
        QTest::newRow("verify-full in a URI")
            << "postgresql://recorder@localhost:{port}/{db}?sslmode=verify-full&sslrootcert={caurl}"
            << QString() << true;
        // Host, port, user, sslmode and sslrootcert come from the [tls] section that
        // secureLocations writes; the location itself adds just the database.
        QTest::newRow("verify-full from a service file")
            << "service=tls dbname={db}" << QString() << true;
        // libpq connects to hostaddr and keeps host as the name to compare with the certificate,
        // so files.example is not looked up. verify-ca checks the signing authority and leaves the
        // name alone; the same location with verify-full is refused in a row below.
        QTest::newRow("verify-ca does not compare the host name")
            << "host=files.example hostaddr=127.0.0.1 port={port} dbname={db} user=recorder "
               "sslmode=verify-ca sslrootcert={ca}"
            << QString() << true;
        QTest::newRow("disable is honoured by a server that offers TLS")
            << "host=localhost port={port} dbname={db} user=recorder sslmode=disable" << QString()
            << false;
        // The expected words stop at the open parenthesis, because what follows is the detail of
        // the failed verification. The test compares just the start of the message.
        QTest::newRow("another authority")
            << "host=localhost port={port} dbname={db} user=recorder sslmode=verify-full "
               "sslrootcert={other}"
            << "was not used: its server's certificate did not verify (" << false;
        QTest::newRow("another host name")
            << "host=files.example hostaddr=127.0.0.1 port={port} dbname={db} user=recorder "
               "sslmode=verify-full sslrootcert={ca}"
            << "was not used: its server's certificate did not verify (" << false;
        // The database is postgres, which a new server has, because {db} is made on the TLS server
        // and not on the plain one.
        QTest::newRow("require from a server without TLS")
            << "host=localhost port={plain} dbname=postgres user=recorder sslmode=require"
            << "was not used: its server does not offer TLS, which the location's sslmode asks "
               "for."
            << false;
    }
    void secureLocations()
    {
        QFETCH(QString, location);
        QFETCH(QString, words);
        QFETCH(bool, encrypted);
        if (!m_tls->running() || !m_plain->running()) {
            QSKIP(qPrintable(QStringLiteral("the private PostgreSQL servers do not run: ") +
                             m_tls->problem() + m_plain->problem()));
        }
        if (location.contains(QLatin1String("localhost")) && !localhostInHostsFile()) {
            QSKIP("localhost is looked up only when /etc/hosts gives it as 127.0.0.1");
        }
        // A new database for the row: the count of one sweep at the end, and the missing table
        // after a refusal, hold only if no earlier row has written there.
        const QString database = m_tls->makeDatabase();
        QFile services(m_services);
        // The file is rewritten for each row, though just one location names the service. Truncate
        // drops the former content, and the close below flushes the text before libpq opens the
        // file.
        QVERIFY(services.open(QIODevice::WriteOnly | QIODevice::Truncate));
        services.write(QStringLiteral("[tls]\nhost=localhost\nport=%1\nuser=recorder\n"
                                      "sslmode=verify-full\nsslrootcert=%2\n")
                           .arg(m_tls->port())
                           .arg(m_tls->authorityFile())
                           .toUtf8());
        services.close();
        qputenv("PGSERVICEFILE", m_services.toLocal8Bit());
        // The marks include their closing brace, so {ca} does not match the beginning of {caurl}
        // and the order of these replacements does not matter.
        location.replace(QLatin1String("{port}"), QString::number(m_tls->port()))
            .replace(QLatin1String("{plain}"), QString::number(m_plain->port()))
            .replace(QLatin1String("{caurl}"),
                     QString::fromLatin1(QUrl::toPercentEncoding(m_tls->authorityFile())))
            .replace(QLatin1String("{ca}"), m_tls->authorityFile())
            .replace(QLatin1String("{other}"), m_tls->unrelatedAuthorityFile())
            .replace(QLatin1String("{db}"), database);
        const std::string place = location.toStdString();
        if (!words.isEmpty()) {
            const auto opened = DeviceStore::open(place);
            QVERIFY(std::holds_alternative<StoreError>(opened));
            const StoreError& error = std::get<StoreError>(opened);
            // Compared as int so that QCOMPARE can print both values when they differ.
            QCOMPARE(int(error.kind), int(StoreError::Kind::NotSecure));
            // The message must quote the location as it was given, after the replacements,
            // followed by the row's words.
            QVERIFY2(
                error.message.starts_with("The device store " + place + " " + words.toStdString()),
                error.message.c_str());
            // Nothing was made on the server.
            QCOMPARE(m_tls->value(QStringLiteral("SELECT to_regclass('sweeps') IS NULL"), database),
                     QStringLiteral("t"));
            return;
        }
        const QString problem = recordAndReadBack(place);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        auto opened = DeviceStore::open(place);
        QVERIFY2(std::holds_alternative<std::unique_ptr<DeviceStore>>(opened), messageOf(opened));
        // pg_stat_ssl has a row per server process, so the query picks the one that serves this
        // very session and turns its ssl flag into 1 or 0. The store is opened a second time for
        // this, with the same location as the recording session.
        QCOMPARE(countRows(std::get<std::unique_ptr<DeviceStore>>(opened)->connection(),
                           "SELECT CASE WHEN ssl THEN 1 ELSE 0 END FROM pg_stat_ssl "
                           "WHERE pid = pg_backend_pid()"),
                 std::int64_t{encrypted ? 1 : 0});
        // Asked through the server's own helper and not through the store. One row shows that the
        // sweep arrived on this server and that opening the store again did not add another.
        QCOMPARE(m_tls->value(QStringLiteral("SELECT COUNT(*) FROM sweeps"), database),
                 QStringLiteral("1"));
    }

    // Two hosts, as libpq takes them: {none} a socket folder nothing listens in, {free} a port
    // of 127.0.0.1 nothing listens on, {ro} a server whose sessions are read-only, {rw} one
    // that takes writes; the database {db} is on both servers. holder: which server holds the
    // sweep ("rw", "ro"), or the start of the sentence after the location.
    void severalHosts_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("holder");
        // libpq pairs hosts and ports by position: the empty folder goes with 5432 and the
        // writable server's folder with {rwport}. The same holds for the lists in the rows below.
        QTest::newRow("nothing listens at the first socket")
            << "host={none},{rw} port=5432,{rwport} dbname={db} user=recorder "
               "target_session_attrs=read-write"
            << "rw";
        QTest::newRow("nothing listens at the first port")
            << "host=127.0.0.1,{rw} port={free},{rwport} dbname={db} user=recorder "
               "target_session_attrs=read-write"
            << "rw";
        QTest::newRow("a read-only server first")
            << "host={ro},{rw} port=5432,{rwport} dbname={db} user=recorder "
               "target_session_attrs=read-write"
            << "rw";
        // The socket folders stand where a URI has its host, and their slashes would end that
        // part, so they are percent-encoded.
        QTest::newRow("a read-only server first, as a URI")
            << "postgresql://recorder@{roenc}:5432,{rwenc}:{rwport}/{db}?"
               "target_session_attrs=read-write"
            << "rw";
        // Without target_session_attrs libpq keeps the first server that accepts the connection.
        // The read-only one does, so the failure comes later, when the store creates its tables,
        // and the second host is not tried.
        QTest::newRow("any server, and the first is read-only")
            << "host={ro},{rw} port=5432,{rwport} dbname={db} user=recorder"
            << "cannot be written (cannot execute CREATE TABLE in a read-only transaction).";
        QTest::newRow("no host takes writes")
            << "host={none},{ro} port=5432,5432 dbname={db} user=recorder "
               "target_session_attrs=read-write"
            << "cannot be reached: none of its servers is of the kind "
               "target_session_attrs=read-write asks for (";
        // The same sentence as in the row before with the hosts swapped: the reason must not
        // depend on whether the read-only server or the missing one was tried last.
        QTest::newRow("no host takes writes, the read-only one first")
            << "host={ro},{none} port=5432,5432 dbname={db} user=recorder "
               "target_session_attrs=read-write"
            << "cannot be reached: none of its servers is of the kind "
               "target_session_attrs=read-write asks for (";
        // No server answers here, so the message must not speak of the kind of server. It starts
        // with the failure at the first host, the socket.
        QTest::newRow("no host is there")
            << "host={none},127.0.0.1 port=5432,{free} dbname={db} user=recorder "
               "target_session_attrs=read-write"
            << "cannot be reached (connection to server on socket";
    }
    void severalHosts()
    {
        QFETCH(QString, location);
        QFETCH(QString, holder);
        if (!m_plain->running() || !m_readOnly->running()) {
            QSKIP(qPrintable(QStringLiteral("the private PostgreSQL servers do not run: ") +
                             m_plain->problem() + m_readOnly->problem()));
        }
        // One location carries one dbname for both hosts, so the database must exist under the
        // same name on both servers. The counter gives hosts1, hosts2 and so on, one for each row
        // that runs.
        const QString database = QStringLiteral("hosts%1").arg(++m_databases);
        QCOMPARE(m_plain->makeDatabase(QStringLiteral("recorder"), database), database);
        QCOMPARE(m_readOnly->makeDatabase(QStringLiteral("recorder"), database), database);
        const int free = trellion::testing::freeLoopbackPort();
        QVERIFY(free > 0);
        const auto encoded = [](const QString& text) {
            return QString::fromLatin1(QUrl::toPercentEncoding(text));
        };
        // {none} becomes the test's own folder, which exists but holds no server socket, so the
        // connection fails at once instead of waiting.
        location.replace(QLatin1String("{none}"), m_dir.path())
            .replace(QLatin1String("{free}"), QString::number(free))
            .replace(QLatin1String("{roenc}"), encoded(m_readOnly->folder()))
            .replace(QLatin1String("{rwenc}"), encoded(m_plain->folder()))
            .replace(QLatin1String("{ro}"), m_readOnly->folder())
            .replace(QLatin1String("{rwport}"), QString::number(m_plain->port()))
            .replace(QLatin1String("{rw}"), m_plain->folder())
            .replace(QLatin1String("{db}"), database);
        const std::string place = location.toStdString();
        // The value rw means that the sweep must be recorded; any other holder is taken as the
        // start of the refusal.
        const bool recorded = holder == QLatin1String("rw");
        if (recorded) {
            const QString problem = recordAndReadBack(place);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
        } else {
            auto opened = DeviceStore::open(place);
            QVERIFY(std::holds_alternative<StoreError>(opened));
            const std::string& message = std::get<StoreError>(opened).message;
            QVERIFY2(message.starts_with("The device store " + place + " " + holder.toStdString()),
                     message.c_str());
        }
        // to_regclass gives NULL for a table that does not exist, so f means that the store's
        // tables are here and t that they are not. A refused location must leave the writable
        // server as bare as the read-only one.
        QCOMPARE(m_plain->value(QStringLiteral("SELECT to_regclass('sweeps') IS NULL"), database),
                 recorded ? QStringLiteral("f") : QStringLiteral("t"));
        QCOMPARE(
            m_readOnly->value(QStringLiteral("SELECT to_regclass('sweeps') IS NULL"), database),
            QStringLiteral("t"));
    }

    // The connect bound is the whole attempt's, over every host: two hosts that take the
    // connection and never answer end it at the bound, with its sentence.
    void theConnectBoundHoldsOverEveryHost()
    {
        // The folders are declared before the sockets in them. Locals are destroyed in reverse
        // order, so the sockets go first and the folders can then be removed.
        const QTemporaryDir first;
        const QTemporaryDir second;
        const SilentSocket one(first.path());
        const SilentSocket two(second.path());
        QVERIFY(one.listening() && two.listening());
        ServerWaits waits;
        waits.connect = 2s;
        // No port is given, so libpq applies its default to both folders.
        const std::string location = "host=" + first.path().toStdString() + "," +
                                     second.path().toStdString() + " dbname=trellion";
        QElapsedTimer timer;
        timer.start();
        const auto opened = DeviceStore::open(location, waits);
        QVERIFY(std::holds_alternative<StoreError>(opened));
        const StoreError& error = std::get<StoreError>(opened);
        QCOMPARE(int(error.kind), int(StoreError::Kind::NoAnswer));
        // The text must name the configured 2 s for the attempt as a whole, not a sum over the two
        // hosts.
        QCOMPARE(error.message, "The device store " + location + " did not answer within 2 s.");
        QVERIFY(timer.elapsed() < 20'000); // catches a hang, not a speed
    }

private:
    // Serves twice: it holds the service file, and it is the {none} host of severalHosts. No
    // server may put its socket here, or those rows would connect.
    QTemporaryDir m_dir;
    QString m_services;
    std::unique_ptr<PrivatePostgres> m_tls;
    std::unique_ptr<PrivatePostgres> m_plain;
    std::unique_ptr<PrivatePostgres> m_readOnly;
    int m_databases = 0;
};

QTEST_GUILESS_MAIN(TestServerTransport)
#include "test_server_transport.moc"
