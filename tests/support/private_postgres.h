#pragma once

// A PostgreSQL server of the test's own: initdb and pg_ctl in a temporary folder, listening on
// a Unix socket in that folder only (listen_addresses = ''), run as an unprivileged user
// (nobody when the test runs as root, which initdb refuses), every wait on it bounded. It is
// stopped and its folder removed when the object goes, and by a watchdog process when the
// test process ends without that (a crash). The program's own code connects to it through
// libpq as to any server; this class only sets it up and looks at it as its superuser.
#include <QString>
#include <string>
#include <sys/types.h>

namespace trellion::testing {

class PrivatePostgres final
{
public:
    // The roles the server is made with: "postgres" (superuser), "recorder", "reader",
    // "stranger" (may log in, nothing more), "secret" (password "right", asked for) and
    // "barred" (may not log in).
    PrivatePostgres();
    ~PrivatePostgres();
    PrivatePostgres(const PrivatePostgres&) = delete;
    PrivatePostgres& operator=(const PrivatePostgres&) = delete;

    // Why the server is not running (initdb or pg_ctl missing or failed); empty when it runs.
    const QString& problem() const { return m_problem; }
    bool running() const { return m_problem.isEmpty(); }
    const QString& folder() const { return m_folder; }

    // Runs SQL (one statement or several) as the superuser on database; false, with the
    // server's words as a warning, when it fails.
    bool run(const QString& sql, const QString& database = QStringLiteral("postgres")) const;
    // Runs an SQL file with psql, as an administrator does (each statement on its own, the
    // first error ends it), as role on database; false, with psql's words as a warning, when
    // it fails or takes longer than 60 s.
    bool runFile(const QString& file, const QString& database, const QString& role) const;
    // The first column of the first row of a query as the superuser; empty on failure.
    QString value(const QString& sql, const QString& database = QStringLiteral("postgres")) const;
    // A new empty database owned by owner (a role above); its name.
    QString makeDatabase(const QString& owner = QStringLiteral("recorder"));
    // The keyword/value location of database for role, on this server's socket.
    std::string location(const QString& database, const QString& role) const;
    // The same as a URI.
    std::string uri(const QString& database, const QString& role) const;

private:
    bool start();
    // Runs a server program (as the server's user), waiting at most timeoutMs.
    bool runProgram(const QString& program, const QStringList& arguments, int timeoutMs);
    void stop();

    QString m_folder;
    QString m_problem;
    bool m_asNobody = false;
    bool m_started = false;
    qint64 m_watchdog = 0;
    int m_databases = 0;
};

} // namespace trellion::testing
