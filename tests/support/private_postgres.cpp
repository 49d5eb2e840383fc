/*
 * Runs a throwaway PostgreSQL server from a fresh folder under /tmp and lets tests stop it,
 * restart it, query it and name its databases. Construction goes through a chain: folder,
 * watchdog, port and certificates where asked for, initdb, settings, start, fixture roles. A step
 * that reports failure leaves its reason in m_problem and ends the chain, and the constructor then
 * clears up. Superuser connections use the socket file in the folder, so they work with and
 * without TCP. PostgreSQL refuses to run as root, so under root the server programs run as nobody,
 * who must own what they use.
 */
#include "support/private_postgres.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <libpq-fe.h>
#include <memory>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trellion::testing {
namespace {

// Generous, so that a busy machine still starts the server; every wait ends by then.
constexpr int InitTimeoutMs = 180'000;
// Handed to pg_ctl as its own limit. The wait for the pg_ctl process is 30 s longer, (120 + 30) *
// 1000 = 150,000 ms, so pg_ctl can give up by itself and say why before it is killed.
constexpr int StartTimeoutSeconds = 120;
// Works like the start limit with 10 s to spare: (30 + 10) * 1000 = 40,000 ms.
constexpr int StopTimeoutSeconds = 30;
constexpr int OpensslTimeoutMs = 60'000;

// The server programs: Debian keeps them in /usr/lib/postgresql/VERSION/bin (TRELLION_POSTGRES_BIN,
// found by CMake), off the PATH.
QString serverProgram(const QString& name)
{
    // A program that is not in this folder is looked up on the PATH; an empty result means it is
    // in neither.
    const QString bin = QStringLiteral(TRELLION_POSTGRES_BIN);
    if (!bin.isEmpty() && QFile::exists(bin + QLatin1Char('/') + name)) {
        return bin + QLatin1Char('/') + name;
    }
    return QStandardPaths::findExecutable(name);
}

using Connection = std::unique_ptr<PGconn, void (*)(PGconn*)>;

// Through the socket file; the superuser's sessions may write on a read-only server too.
Connection connectAsSuperuser(const QString& folder, int port, const QString& database)
{
    // libpq takes a host that begins with a slash as the folder of the socket file. The port is
    // part of that file's name, so it matters without TCP too.
    const std::string host = folder.toStdString();
    const std::string portText = std::to_string(port);
    const std::string name = database.toStdString();
    // Keywords and values are matched by position and both end with a null pointer, so an entry
    // added to one array needs its partner at the same place in the other.
    const char* const keywords[] = {"host",    "port", "dbname", "user", "connect_timeout",
                                    "options", nullptr};
    // Ends a superuser statement after 120,000 ms, two minutes, so that a blocked one cannot hang
    // the test.
    const char* const options = "-c statement_timeout=120000 -c default_transaction_read_only=off";
    const char* const values[] = {host.c_str(), portText.c_str(), name.c_str(), "postgres",
                                  "30",         options,          nullptr};
    // The 0 makes libpq take dbname as a plain name and not expand it as a connection string. The
    // result may be a failed connection, which PQfinish has to release as well.
    return Connection(PQconnectdbParams(keywords, values, 0), PQfinish);
}

// Runs a program in folder as this process's user, waiting at most timeoutMs; empty when it
// ended well, else why not.
QString runHere(const QString& program, const QStringList& arguments, const QString& folder,
                int timeoutMs)
{
    QProcess process;
    // Error output joins standard output, so the message below holds whichever the program used.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        // Collects the killed process before the QProcess is destroyed.
        process.waitForFinished(10'000);
        return program + QStringLiteral(" did not end within its bound");
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return program + QStringLiteral(" failed: ") +
               QString::fromLocal8Bit(process.readAll()).trimmed();
    }
    return {};
}

} // namespace

// Lets the kernel choose: the address is zeroed, so bind() asks for port 0 and getsockname() then
// tells which number was given. The probe must close its socket for the server to bind the same
// port. Returns 0 when a step fails.
int freeLoopbackPort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (probe >= 0 && ::bind(probe, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    if (probe >= 0) {
        ::close(probe);
    }
    return port;
}

PrivatePostgres::PrivatePostgres(const ServerOptions& options)
{
    if (!start(options)) {
        // Logged before stop(), whose own pg_ctl run could overwrite m_problem.
        qWarning("the private PostgreSQL server does not run: %s", qPrintable(m_problem));
        stop();
    }
}

// Also runs after a start that failed. stop() has then already reset m_started and m_watchdog, and
// removing a folder that is gone does nothing.
PrivatePostgres::~PrivatePostgres()
{
    stop();
}

// Runs a server program as the user the server belongs to, and on failure puts the reason with the
// program's output in m_problem. Unlike runHere(), it changes user when this process is root.
bool PrivatePostgres::runProgram(const QString& program, const QStringList& arguments,
                                 int timeoutMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Keeps the programs' messages untranslated, whatever the machine's language.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(environment);
    if (m_asNobody) {
        // The "--" ends runuser's own options, so that arguments such as -D reach the program.
        process.start(QStringLiteral("runuser"),
                      QStringList{QStringLiteral("-u"), QStringLiteral("nobody"),
                                  QStringLiteral("--"), program} +
                          arguments);
    } else {
        process.start(program, arguments);
    }
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(10'000);
        m_problem = program + QStringLiteral(" did not end within its bound");
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        m_problem = program + QStringLiteral(" failed: ") +
                    QString::fromLocal8Bit(process.readAll()).trimmed();
        return false;
    }
    return true;
}

// Makes two authorities and a server certificate signed by the first. The second signs nothing
// here, so the server's certificate does not verify against it. Needs m_folder and m_asNobody set.
bool PrivatePostgres::makeCertificates()
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty()) {
        m_problem = QStringLiteral("openssl is not installed (bash scripts/deps.sh)");
        return false;
    }
    const QString tls = m_folder + QStringLiteral("/tls");
    if (!QDir().mkpath(tls)) {
        m_problem = QStringLiteral("no folder for the certificates");
        return false;
    }
    // -nodes leaves the keys without a passphrase, which the server would otherwise need at each
    // start.
    const QStringList newKey{
        QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
        QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // With -x509 the request signs itself. The critical CA:TRUE and keyCertSign entries are what
    // let a verifier accept it as an issuer.
    const auto authority = [&](const QString& name, const QString& subject) {
        return QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + newKey +
               QStringList{QStringLiteral("-keyout"),
                           name + QStringLiteral(".key"),
                           QStringLiteral("-out"),
                           name + QStringLiteral(".crt"),
                           QStringLiteral("-days"),
                           QStringLiteral("2"),
                           QStringLiteral("-subj"),
                           subject,
                           QStringLiteral("-addext"),
                           QStringLiteral("basicConstraints=critical,CA:TRUE"),
                           QStringLiteral("-addext"),
                           QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")};
    };
    QFile extensions(tls + QStringLiteral("/server.ext"));
    if (!extensions.open(QIODevice::WriteOnly)) {
        m_problem = QStringLiteral("the certificate's extensions cannot be written");
        return false;
    }
    // Both names are listed so that a client checking the host succeeds with localhost as well as
    // with 127.0.0.1.
    extensions.write("subjectAltName = DNS:localhost, IP:127.0.0.1\n"
                     "basicConstraints = critical, CA:FALSE\n"
                     "extendedKeyUsage = serverAuth\n");
    // Closed now so that the buffered text is in the file when openssl reads it.
    extensions.close();
    // The order matters: the last step reads ca.crt and ca.key from the first and server.csr from
    // the third. File names are relative because each step runs in the tls folder.
    const QList<QStringList> steps{
        authority(QStringLiteral("ca"), QStringLiteral("/CN=Trellion test authority")),
        authority(QStringLiteral("other"), QStringLiteral("/CN=Trellion unrelated authority")),
        QStringList{QStringLiteral("req"), QStringLiteral("-new")} + newKey +
            QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"),
                        QStringLiteral("-out"), QStringLiteral("server.csr"),
                        QStringLiteral("-subj"), QStringLiteral("/CN=localhost")},
        QStringList{QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                    QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.crt"),
                    QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                    QStringLiteral("-set_serial"), QStringLiteral("2"), QStringLiteral("-days"),
                    QStringLiteral("2"), QStringLiteral("-extfile"), QStringLiteral("server.ext"),
                    QStringLiteral("-out"), QStringLiteral("server.crt")}};
    for (const QStringList& step : steps) {
        // An empty string means success, so a finished step also clears m_problem.
        m_problem = runHere(openssl, step, tls, OpensslTimeoutMs);
        if (!m_problem.isEmpty()) {
            return false;
        }
    }
    // The server refuses a key that others may read; it reads both files as its own user.
    const QByteArray key = (tls + QStringLiteral("/server.key")).toLocal8Bit();
    const QByteArray certificate = (tls + QStringLiteral("/server.crt")).toLocal8Bit();
    bool given = ::chmod(key.constData(), 0600) == 0;
    // Without root the files already belong to the user the server runs as.
    if (m_asNobody) {
        const passwd* nobody = ::getpwnam("nobody");
        given = given && nobody != nullptr &&
                ::chown(key.constData(), nobody->pw_uid, nobody->pw_gid) == 0 &&
                ::chown(certificate.constData(), nobody->pw_uid, nobody->pw_gid) == 0;
    }
    if (!given) {
        m_problem = QStringLiteral("the server's key cannot be given to its user");
        return false;
    }
    return true;
}

// Returns at the first failure and leaves behind what it has made so far; the constructor's stop()
// removes it.
bool PrivatePostgres::start(const ServerOptions& options)
{
    const QString initdb = serverProgram(QStringLiteral("initdb"));
    const QString pgCtl = serverProgram(QStringLiteral("pg_ctl"));
    // pg_ctl is needed only in startServer(), but looking for it here fails before anything is
    // created.
    if (initdb.isEmpty() || pgCtl.isEmpty()) {
        m_problem = QStringLiteral("initdb or pg_ctl is not installed (bash scripts/deps.sh)");
        return false;
    }
    // Short, for the socket's path (at most 107 bytes).
    char folder[] = "/tmp/trellion-pg-XXXXXX";
    // mkdtemp() writes the real name over the X's and opens the folder to its owner alone. The
    // path has 23 characters; with "/.s.PGSQL." and a five-digit port the socket's path comes to
    // 38.
    if (::mkdtemp(folder) == nullptr) {
        m_problem = QStringLiteral("no temporary folder");
        return false;
    }
    m_folder = QString::fromLocal8Bit(folder);
    m_asNobody = ::geteuid() == 0;
    if (m_asNobody) {
        const passwd* nobody = ::getpwnam("nobody");
        // Only the owner may enter the folder, so under root it has to pass to nobody before
        // initdb runs.
        if (nobody == nullptr || ::chown(folder, nobody->pw_uid, nobody->pw_gid) != 0) {
            m_problem = QStringLiteral("the folder cannot be given to nobody");
            return false;
        }
    }
    // Stops the server and removes the folder once this process is gone, however it ended.
    const QString script =
        QStringLiteral("while kill -0 %1 2>/dev/null; do sleep 1; done; "
                       "pid=$(head -n1 \"$0/data/postmaster.pid\" 2>/dev/null) && "
                       "kill -QUIT \"$pid\" 2>/dev/null; sleep 2; rm -rf \"$0\"")
            .arg(::getpid());
    // The folder is the script's $0. kill -0 sends no signal and only tests, once a second,
    // whether this process exists. QUIT makes the server stop at once; without a pid file that
    // step is skipped, but the folder still goes. Started before initdb, so a test that dies
    // during the set-up is covered too.
    QProcess::startDetached(QStringLiteral("sh"), {QStringLiteral("-c"), script, m_folder},
                            QString(), &m_watchdog);
    // Without TCP m_port keeps its initial value and serves only to name the socket file.
    if (options.tcp) {
        m_port = freeLoopbackPort();
        if (m_port == 0) {
            m_problem = QStringLiteral("no free port on 127.0.0.1");
            return false;
        }
    }
    // PostgreSQL speaks TLS over TCP only, so the combination without TCP is refused. When
    // makeCertificates() fails, its own reason is kept.
    if (options.tls && (!options.tcp || !makeCertificates())) {
        m_problem = options.tcp ? m_problem : QStringLiteral("TLS needs the tcp option");
        return false;
    }

    const QString data = m_folder + QStringLiteral("/data");
    // The superuser's name must match the one connectAsSuperuser() uses. The C locale makes text
    // sort by bytes, the same on every machine.
    if (!runProgram(initdb,
                    {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("postgres"),
                     QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-E"),
                     QStringLiteral("UTF8"), QStringLiteral("--locale=C"),
                     QStringLiteral("--no-sync"), QStringLiteral("--no-instructions")},
                    InitTimeoutMs)) {
        return false;
    }
    QFile settings(data + QStringLiteral("/postgresql.conf"));
    QFile access(data + QStringLiteral("/pg_hba.conf"));
    // Settings are appended, as the last entry for a name wins over initdb's. The access file is
    // emptied, as there the first matching line decides: role secret meets its password line
    // before the general trust line, and postgres over TCP meets reject first.
    if (!settings.open(QIODevice::Append) ||
        !access.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_problem = QStringLiteral("the server's settings cannot be written");
        return false;
    }
    // TCP on loopback only, if at all; durability is not what these tests are about.
    settings.write(QStringLiteral("listen_addresses = '%1'\nport = %2\n"
                                  "unix_socket_directories = '%3'\n"
                                  "fsync = off\nsynchronous_commit = off\nfull_page_writes = off\n"
                                  "max_connections = 40\nshared_buffers = 16MB\n")
                       .arg(options.tcp ? QStringLiteral("127.0.0.1") : QString())
                       .arg(m_port)
                       .arg(m_folder)
                       .toUtf8());
    if (options.tls) {
        settings.write(QStringLiteral("ssl = on\nssl_cert_file = '%1/tls/server.crt'\n"
                                      "ssl_key_file = '%1/tls/server.key'\n")
                           .arg(m_folder)
                           .toUtf8());
    }
    if (options.readOnly) {
        // Only a default for new sessions, which is why connectAsSuperuser() can turn it off for
        // its own.
        settings.write("default_transaction_read_only = on\n");
    }
    // Written last, so a test's own settings override those above.
    settings.write(options.extraSettings.toUtf8());
    // Over TCP, which every local user reaches, the superuser may not log in.
    access.write("local all secret scram-sha-256\nlocal all all trust\n"
                 "host all postgres 127.0.0.1/32 reject\nhost all secret 127.0.0.1/32 "
                 "scram-sha-256\nhost all all 127.0.0.1/32 trust\n");
    // Closing flushes both files, which the server reads as it starts.
    settings.close();
    access.close();
    if (!startServer()) {
        return false;
    }
    // Sent as one string, the statements form one transaction, so either all the roles exist or
    // none. barred cannot log in at all, and secret is the role the password lines in the access
    // file apply to.
    if (!run(QStringLiteral("CREATE ROLE recorder LOGIN; CREATE ROLE reader LOGIN;"
                            " CREATE ROLE stranger LOGIN; CREATE ROLE barred NOLOGIN;"
                            " CREATE ROLE secret LOGIN PASSWORD 'right'"))) {
        m_problem = QStringLiteral("the fixture roles cannot be made");
        return false;
    }
    return true;
}

// Does nothing on a running server. After stopServer() it starts the same data folder again with
// the same port and settings. -w makes pg_ctl wait until the server is up, and -l sends the
// server's log to a file instead of the pipe of a pg_ctl process that ends before it.
bool PrivatePostgres::startServer()
{
    if (m_started) {
        return true;
    }
    m_started = runProgram(serverProgram(QStringLiteral("pg_ctl")),
                           {QStringLiteral("-D"), m_folder + QStringLiteral("/data"),
                            QStringLiteral("-l"), m_folder + QStringLiteral("/server.log"),
                            QStringLiteral("-w"), QStringLiteral("-t"),
                            QString::number(StartTimeoutSeconds), QStringLiteral("start")},
                           (StartTimeoutSeconds + 30) * 1000);
    return m_started;
}

// Fast mode ends the open sessions and shuts down in order, so the databases are there for the
// next startServer().
bool PrivatePostgres::stopServer()
{
    if (!m_started) {
        return true;
    }
    const bool stopped =
        runProgram(serverProgram(QStringLiteral("pg_ctl")),
                   {QStringLiteral("-D"), m_folder + QStringLiteral("/data"), QStringLiteral("-m"),
                    QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("-t"),
                    QString::number(StopTimeoutSeconds), QStringLiteral("stop")},
                   (StopTimeoutSeconds + 10) * 1000);
    // After a failed stop the server still counts as running, and stop() will try again.
    m_started = !stopped;
    return stopped;
}

// Ends the server for good. Immediate mode skips the orderly shutdown, as the data is deleted
// next. The watchdog goes last, so it still clears up if this process dies in the middle.
void PrivatePostgres::stop()
{
    if (m_started) {
        runProgram(serverProgram(QStringLiteral("pg_ctl")),
                   {QStringLiteral("-D"), m_folder + QStringLiteral("/data"), QStringLiteral("-m"),
                    QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("-t"),
                    QString::number(StopTimeoutSeconds), QStringLiteral("stop")},
                   (StopTimeoutSeconds + 10) * 1000);
        m_started = false;
    }
    if (!m_folder.isEmpty()) {
        QDir(m_folder).removeRecursively();
    }
    // The check matters because kill() with pid 0 would signal this process's whole group.
    // Resetting the field keeps a second stop() from signalling a pid that may belong to another
    // process by then.
    if (m_watchdog > 0) {
        ::kill(static_cast<pid_t>(m_watchdog), SIGTERM);
        m_watchdog = 0;
    }
}

// Opens a new superuser session for each call, so a SET in one call has no effect on the next. Of
// several statements the last result counts, and an error ends the string early. Empty SQL counts
// as a failure.
bool PrivatePostgres::run(const QString& sql, const QString& database) const
{
    const Connection connection = connectAsSuperuser(m_folder, m_port, database);
    if (PQstatus(connection.get()) != CONNECTION_OK) {
        qWarning("private server: %s", PQerrorMessage(connection.get()));
        return false;
    }
    PGresult* result = PQexec(connection.get(), sql.toUtf8().constData());
    const ExecStatusType status = PQresultStatus(result);
    const bool ran = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (!ran) {
        qWarning("private server: %s", PQresultErrorMessage(result));
    }
    // Cleared only after the warning, since the message belongs to the result.
    PQclear(result);
    return ran;
}

// Runs a script through psql over the socket file, logged in as the given role rather than the
// superuser.
bool PrivatePostgres::runFile(const QString& file, const QString& database,
                              const QString& role) const
{
    QProcess psql;
    psql.setProcessChannelMode(QProcess::MergedChannels);
    // -X ignores the user's own psqlrc. Without ON_ERROR_STOP psql would carry on after a failed
    // statement and still exit with 0.
    psql.start(serverProgram(QStringLiteral("psql")),
               {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), m_folder,
                QStringLiteral("-U"), role, QStringLiteral("-d"), database, QStringLiteral("-f"),
                file});
    if (!psql.waitForFinished(60'000)) {
        psql.kill();
        psql.waitForFinished(10'000);
        qWarning("psql did not end within 60 s");
        return false;
    }
    if (psql.exitStatus() != QProcess::NormalExit || psql.exitCode() != 0) {
        qWarning("psql: %s", psql.readAll().constData());
        return false;
    }
    return true;
}

// Gives the first column of the first row as text. Empty stands for no row, a failure, or a value
// that is itself NULL or empty; the first two also log a warning.
QString PrivatePostgres::value(const QString& sql, const QString& database) const
{
    const Connection connection = connectAsSuperuser(m_folder, m_port, database);
    // A failed connection needs no check of its own: the result is then null, which libpq reports
    // as a fatal error and PQclear() accepts.
    PGresult* result = PQexec(connection.get(), sql.toUtf8().constData());
    QString value;
    if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) > 0) {
        value = QString::fromUtf8(PQgetvalue(result, 0, 0));
    } else {
        qWarning("private server: %s", PQresultErrorMessage(result));
    }
    PQclear(result);
    return value;
}

// Returns the database's name, or an empty string when it was not created. Unnamed databases
// become store1, store2 and so on, and a failed attempt uses up its number. Owner and name go into
// the SQL unquoted, so they must be plain identifiers.
QString PrivatePostgres::makeDatabase(const QString& owner, const QString& name)
{
    const QString made = name.isEmpty() ? QStringLiteral("store%1").arg(++m_databases) : name;
    // Must stay a single statement, because CREATE DATABASE cannot run inside a transaction block.
    return run(QStringLiteral("CREATE DATABASE %1 OWNER %2").arg(made, owner)) ? made : QString();
}

// The port is named only when it is not libpq's default, so that the locations of a server
// with the socket file alone read as a person would write them.
std::string PrivatePostgres::location(const QString& database, const QString& role) const
{
    // Port 5432 gives "host=/tmp/... dbname=store1 user=reader", and port 40001 puts " port=40001"
    // after the host.
    const QString port = m_port == 5432 ? QString() : QStringLiteral(" port=%1").arg(m_port);
    return QStringLiteral("host=%1%2 dbname=%3 user=%4")
        .arg(m_folder, port, database, role)
        .toStdString();
}

// The same place as location(), in URI form. The folder cannot stand between @ and the slash, so
// it goes into the host parameter with its slashes encoded: /tmp/x becomes %2Ftmp%2Fx.
std::string PrivatePostgres::uri(const QString& database, const QString& role) const
{
    const QString port = m_port == 5432 ? QString() : QStringLiteral("&port=%1").arg(m_port);
    // All four values go in with one arg() call. Chained calls would take the %2 of an encoded
    // slash for a placeholder.
    return QStringLiteral("postgresql://%1@/%2?host=%3%4")
        .arg(role, database, QString::fromLatin1(QUrl::toPercentEncoding(m_folder)), port)
        .toStdString();
}

} // namespace trellion::testing
