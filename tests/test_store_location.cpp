// Where the device store is: a location's form decides between a file and a server, the
// command line wins over TRELLION_STORE, which wins over the default file; libpq's own parser
// refuses a location it cannot read or one that holds a password before anything connects;
// servers older than PostgreSQL 13 are not used; values are numbered as the server takes them.
#include "devices/device_store.h"
#include "devices/server_store.h"
#include "devices/sql_dialect.h"
#include "devices/store_location.h"

#include <QTest>
#include <cstdlib>

using namespace trellion::devices;

// Qt Test calls the private slots in the order they are declared. A slot whose name ends in _data
// fills a table, and the slot of the same name without that ending runs once per row, so column
// names and types there must match the QFETCH lines.
class TestStoreLocation final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void formsOfALocation_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<int>("form");
        const auto row = [](const char* location, LocationForm form) {
            QTest::newRow(location) << QString::fromUtf8(location) << int(form);
        };
        row("/home/ada/.local/share/Corvalis/Trellion/devices.sqlite", LocationForm::File);
        row("devices.sqlite", LocationForm::File);
        // This row and the next two hold an equals sign and still are files. Before the sign stand
        // /srv/stores/site, ./dbname and my store: a path or two words, where a keyword string
        // starts with one plain keyword.
        row("/srv/stores/site=north.sqlite", LocationForm::File);
        row("./dbname=trellion", LocationForm::File);
        row("my store=1.sqlite", LocationForm::File);
        row("Postgresql://db.example/trellion", LocationForm::File);
        row("postgresql://db.example/trellion", LocationForm::Uri);
        row("postgres://ada@db.example:5433/trellion", LocationForm::Uri);
        row("postgresql:///trellion?host=/run/postgresql", LocationForm::Uri);
        row("service=trellion", LocationForm::Keywords);
        row("host=db.example dbname=trellion", LocationForm::Keywords);
        row("  dbname = trellion", LocationForm::Keywords);
    }
    void formsOfALocation()
    {
        QFETCH(QString, location);
        QFETCH(int, form);
        QCOMPARE(int(locationFormOf(location.toStdString())), form);
    }

    void theCommandLineWinsOverTheVariableOverTheDefault()
    {
        // A fixed data folder makes the default path predictable; otherwise it would depend on the
        // home folder of whoever runs the test.
        qputenv("XDG_DATA_HOME", "/tmp/trellion-xdg-example");
        const std::string file = "/tmp/trellion-xdg-example/Corvalis/Trellion/devices.sqlite";
        qunsetenv(StoreVariable);
        QCOMPARE(storeLocation(), file);
        qputenv(StoreVariable, "");
        // A variable that is set but empty counts as not set: the default comes back, not an empty
        // location.
        QCOMPARE(storeLocation(), file);
        qputenv(StoreVariable, "service=trellion");
        QCOMPARE(storeLocation(), std::string("service=trellion"));
        // The variable still holds service=trellion here, which is what shows that an argument
        // beats it.
        QCOMPARE(storeLocation("/tmp/given.sqlite"), std::string("/tmp/given.sqlite"));
        // Later slots run in the same process and would inherit the variable.
        qunsetenv(StoreVariable);
    }

    // Refused before anything connects (every host here is a socket folder that does not
    // exist, so that a location let through looks nothing up), and no sentence repeats a
    // password.
    void locationsLibpqRefusesOrThatHoldAPassword_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("sentence");
        const QString password = QStringLiteral("holds a password, which would show in ps");
        const QString unreadable = QStringLiteral("neither a file nor a connection string");
        QTest::newRow("password in a URI")
            << "postgresql://ada:hunter2@/trellion?host=/nonexistent" << password;
        QTest::newRow("password as a URI parameter")
            << "postgresql:///trellion?host=/nonexistent&password=hunter2" << password;
        QTest::newRow("password as a keyword") << "host=/nonexistent password=hunter2" << password;
        QTest::newRow("quoted password") << "host=/nonexistent password='hunter 2'" << password;
        QTest::newRow("a URI parameter libpq does not know")
            << "postgresql:///trellion?host=/nonexistent&colour=blue" << unreadable;
        // Two reasons to refuse meet here: the location holds a password, and its bracket is not
        // closed, so it cannot be parsed. The parse failure is the one reported, and the message
        // must still keep the password out.
        QTest::newRow("an unclosed bracket in a URI")
            << "postgresql://ada:hunter2@[::1/trellion?host=/nonexistent" << unreadable;
        QTest::newRow("a keyword libpq does not know")
            << "host=/nonexistent colour=blue" << unreadable;
        QTest::newRow("a keyword without its value") << "host=/nonexistent dbname" << unreadable;
        QTest::newRow("an unterminated quote") << "host='/nonexistent" << unreadable;
        // Without the equals sign this is a syntax error and not a password setting, so the
        // sentence for unreadable text is expected; the word after it must stay out of the message
        // all the same.
        QTest::newRow("a password without its =")
            << "host=/nonexistent password hunter2" << unreadable;
    }
    void locationsLibpqRefusesOrThatHoldAPassword()
    {
        QFETCH(QString, location);
        QFETCH(QString, sentence);
        for (const StoreAccess access :
             {StoreAccess::Record, StoreAccess::Change, StoreAccess::Read}) {
            auto opened = DeviceStore::openExisting(location.toStdString(), access);
            // QVERIFY leaves the slot when it fails, so std::get below is reached only with a
            // StoreError inside and cannot throw.
            QVERIFY(std::holds_alternative<StoreError>(opened));
            const StoreError& error = std::get<StoreError>(opened);
            QCOMPARE(int(error.kind), int(StoreError::Kind::BadLocation));
            QVERIFY2(QString::fromStdString(error.message).contains(sentence),
                     error.message.c_str());
            // The sample passwords begin with the same letters, so this one search also catches
            // the quoted one that has a blank in it.
            QVERIFY2(!QString::fromStdString(error.message).contains(QStringLiteral("hunter")),
                     error.message.c_str());
        }
    }

    void serverVersions_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("used");
        // Numbers in the form of libpq's PQserverVersion: before version 10 in three parts, 9 *
        // 10000 + 6 * 100 + 24 = 90624, and from 10 on in two, 12 * 10000 + 17 = 120017.
        QTest::newRow("9.6") << 90624 << "9.6.24" << false;
        QTest::newRow("12") << 120017 << "12.17" << false;
        // The limit is inclusive: 130000 is 13.0 itself and must pass.
        QTest::newRow("13.0") << 130000 << "13.0" << true;
        QTest::newRow("15") << 150018 << "15.18 (Debian 15.18-0+deb12u1)" << true;
        QTest::newRow("17") << 170002 << "17.2" << true;
    }
    void serverVersions()
    {
        QFETCH(int, version);
        QFETCH(QString, text);
        QFETCH(bool, used);
        const auto problem = serverVersionProblem(version, text.toStdString(), "service=old");
        QCOMPARE(!problem.has_value(), used);
        if (problem) {
            QCOMPARE(int(problem->kind), int(StoreError::Kind::OldServer));
            QCOMPARE(QString::fromStdString(problem->message),
                     "The device store service=old is on PostgreSQL " + text +
                         ", and Trellion needs PostgreSQL 13 or newer.");
        }
    }

    // Named values as PostgreSQL takes them: the same name keeps its number, and neither a
    // cast nor a colon in a quoted text is a value.
    void valuesNumberedForTheServer_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("numbered");
        QTest::addColumn<QStringList>("names");
        // The list has one entry per distinct name, in order of first use, and $n stands for entry
        // n - 1: :network is entry 0 and so $1 both times, :since is entry 1 and so $2.
        QTest::newRow("a name used twice")
            << "WHERE :network = 0 OR network_id = :network AND time >= :since"
            << "WHERE $1 = 0 OR network_id = $1 AND time >= $2"
            << QStringList{":network", ":since"};
        // Read colon by colon, ::int would yield a value named :int and push :a to $2.
        QTest::newRow("a cast") << "SELECT x::int, :a"
                                << "SELECT x::int, $1" << QStringList{":a"};
        QTest::newRow("quoted texts") << "SELECT ':no', \":nor\", :yes"
                                      << "SELECT ':no', \":nor\", $1" << QStringList{":yes"};
        // A name cut off at its digit would leave a stray 2 behind $2.
        QTest::newRow("names with digits and underscores")
            << "VALUES (:first_seen, :mdns2)"
            << "VALUES ($1, $2)" << QStringList{":first_seen", ":mdns2"};
    }
    void valuesNumberedForTheServer()
    {
        QFETCH(QString, sql);
        QFETCH(QString, numbered);
        QFETCH(QStringList, names);
        const NumberedSql result = numberedParameters(sql.toStdString());
        QCOMPARE(QString::fromStdString(result.text), numbered);
        QStringList got;
        for (const std::string& name : result.names) {
            got << QString::fromStdString(name);
        }
        QCOMPARE(got, names);
    }
};

QTEST_GUILESS_MAIN(TestStoreLocation)
#include "test_store_location.moc"
