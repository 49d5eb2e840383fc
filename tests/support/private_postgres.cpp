#include "support/private_postgres.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <csignal>
#include <cstdlib>
#include <libpq-fe.h>
#include <memory>
#include <pwd.h>
#include <unistd.h>

namespace trellion::testing {
namespace {

// Generous, so that a busy machine still starts the server; every wait ends by then.
constexpr int InitTimeoutMs = 180'000;
constexpr int StartTimeoutSeconds = 120;
constexpr int StopTimeoutSeconds = 30;

// The server programs: Debian keeps them in /usr/lib/postgresql/VERSION/bin (TRELLION_POSTGRES_BIN,
// found by CMake), off the PATH.
QString serverProgram(const QString& name)
{
    const QString bin = QStringLiteral(TRELLION_POSTGRES_BIN);
    if (!bin.isEmpty() && QFile::exists(bin + QLatin1Char('/') + name)) {
        return bin + QLatin1Char('/') + name;
    }
    return QStandardPaths::findExecutable(name);
}

using Connection = std::unique_ptr<PGconn, void (*)(PGconn*)>;

Connection connectAsSuperuser(const QString& folder, const QString& database)
{
    const std::string host = folder.toStdString();
    const std::string name = database.toStdString();
    const char* const keywords[] = {"host",    "dbname", "user", "connect_timeout",
                                    "options", nullptr};
    const char* const values[] = {
        host.c_str(), name.c_str(), "postgres", "30", "-c statement_timeout=120000", nullptr};
    return Connection(PQconnectdbParams(keywords, values, 0), PQfinish);
}

} // namespace

PrivatePostgres::PrivatePostgres()
{
    if (!start()) {
        qWarning("the private PostgreSQL server does not run: %s", qPrintable(m_problem));
        stop();
    }
}

PrivatePostgres::~PrivatePostgres()
{
    stop();
}

bool PrivatePostgres::runProgram(const QString& program, const QStringList& arguments,
                                 int timeoutMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(environment);
    if (m_asNobody) {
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

bool PrivatePostgres::start()
{
    const QString initdb = serverProgram(QStringLiteral("initdb"));
    const QString pgCtl = serverProgram(QStringLiteral("pg_ctl"));
    if (initdb.isEmpty() || pgCtl.isEmpty()) {
        m_problem = QStringLiteral("initdb or pg_ctl is not installed (bash scripts/deps.sh)");
        return false;
    }
    // Short, for the socket's path (at most 107 bytes).
    char folder[] = "/tmp/trellion-pg-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        m_problem = QStringLiteral("no temporary folder");
        return false;
    }
    m_folder = QString::fromLocal8Bit(folder);
    m_asNobody = ::geteuid() == 0;
    if (m_asNobody) {
        const passwd* nobody = ::getpwnam("nobody");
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
    QProcess::startDetached(QStringLiteral("sh"), {QStringLiteral("-c"), script, m_folder},
                            QString(), &m_watchdog);

    const QString data = m_folder + QStringLiteral("/data");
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
    if (!settings.open(QIODevice::Append) ||
        !access.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_problem = QStringLiteral("the server's settings cannot be written");
        return false;
    }
    // No TCP at all; durability is not what these tests are about.
    settings.write(QStringLiteral("listen_addresses = ''\n"
                                  "unix_socket_directories = '%1'\n"
                                  "fsync = off\nsynchronous_commit = off\nfull_page_writes = off\n"
                                  "max_connections = 40\nshared_buffers = 16MB\n")
                       .arg(m_folder)
                       .toUtf8());
    access.write("local all secret scram-sha-256\nlocal all all trust\n");
    settings.close();
    access.close();
    if (!runProgram(pgCtl,
                    {QStringLiteral("-D"), data, QStringLiteral("-l"),
                     m_folder + QStringLiteral("/server.log"), QStringLiteral("-w"),
                     QStringLiteral("-t"), QString::number(StartTimeoutSeconds),
                     QStringLiteral("start")},
                    (StartTimeoutSeconds + 30) * 1000)) {
        return false;
    }
    m_started = true;
    if (!run(QStringLiteral("CREATE ROLE recorder LOGIN; CREATE ROLE reader LOGIN;"
                            " CREATE ROLE stranger LOGIN; CREATE ROLE barred NOLOGIN;"
                            " CREATE ROLE secret LOGIN PASSWORD 'right'"))) {
        m_problem = QStringLiteral("the fixture roles cannot be made");
        return false;
    }
    return true;
}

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
    if (m_watchdog > 0) {
        ::kill(static_cast<pid_t>(m_watchdog), SIGTERM);
        m_watchdog = 0;
    }
}

bool PrivatePostgres::run(const QString& sql, const QString& database) const
{
    const Connection connection = connectAsSuperuser(m_folder, database);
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
    PQclear(result);
    return ran;
}

bool PrivatePostgres::runFile(const QString& file, const QString& database,
                              const QString& role) const
{
    QProcess psql;
    psql.setProcessChannelMode(QProcess::MergedChannels);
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

QString PrivatePostgres::value(const QString& sql, const QString& database) const
{
    const Connection connection = connectAsSuperuser(m_folder, database);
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

QString PrivatePostgres::makeDatabase(const QString& owner)
{
    const QString name = QStringLiteral("store%1").arg(++m_databases);
    return run(QStringLiteral("CREATE DATABASE %1 OWNER %2").arg(name, owner)) ? name : QString();
}

std::string PrivatePostgres::location(const QString& database, const QString& role) const
{
    return QStringLiteral("host=%1 dbname=%2 user=%3").arg(m_folder, database, role).toStdString();
}

std::string PrivatePostgres::uri(const QString& database, const QString& role) const
{
    return QStringLiteral("postgresql://%1@/%2?host=%3")
        .arg(role, database, QString::fromLatin1(QUrl::toPercentEncoding(m_folder)))
        .toStdString();
}

} // namespace trellion::testing
