#pragma once

// A PostgreSQL server of the test's own: initdb and pg_ctl in a temporary folder, listening on
// a Unix socket in that folder (and, when asked, on 127.0.0.1 only, at a free port, with TLS),
// run as an unprivileged user (nobody when the test runs as root, which initdb refuses), every
// wait on it bounded. It is stopped and its folder removed when the object goes, and by a
// watchdog process when the test process ends without that (a crash). The program's own code
// connects to it through libpq as to any server; this class only sets it up and looks at it as
// its superuser (through the socket file).
#include <QString>
#include <string>
#include <sys/types.h>

namespace trellion::testing {

// A port of 127.0.0.1 that nothing listens on now (the kernel's choice); 0 when none is.
int freeLoopbackPort();

// How the server is set up beyond its socket file.
struct ServerOptions
{
    // Lines added to the server's postgresql.conf after its own (a later line wins): a
    // benchmark's durability and number of connections.
    QString extraSettings = {};
    // Also listen on 127.0.0.1 at a free port (port()); the fixture roles, not the superuser,
    // may log in there.
    bool tcp = false;
    // With tcp: ssl = on, with a certificate for localhost and 127.0.0.1 that a certificate
    // authority made for this server signed (made with openssl when the server starts).
    bool tls = false;
    // Sessions are read-only (default_transaction_read_only = on), as a hot standby's are to
    // libpq's target_session_attrs; the superuser's are not.
    bool readOnly = false;
};

class PrivatePostgres final
{
public:
    // The roles the server is made with: "postgres" (superuser), "recorder", "reader",
    // "stranger" (may log in, nothing more), "secret" (password "right", asked for) and
    // "barred" (may not log in).
    explicit PrivatePostgres(const ServerOptions& options = {});
    ~PrivatePostgres();
    PrivatePostgres(const PrivatePostgres&) = delete;
    PrivatePostgres& operator=(const PrivatePostgres&) = delete;

    // Why the server is not running (initdb or pg_ctl missing or failed); empty when it runs.
    const QString& problem() const { return m_problem; }
    bool running() const { return m_problem.isEmpty(); }
    const QString& folder() const { return m_folder; }
    // The port of the socket file and, with tcp, of 127.0.0.1.
    int port() const { return m_port; }
    // With tls: the certificate of the authority that signed the server's certificate, and of
    // one that signed nothing (a wrong sslrootcert).
    QString authorityFile() const { return m_folder + QStringLiteral("/tls/ca.crt"); }
    QString unrelatedAuthorityFile() const { return m_folder + QStringLiteral("/tls/other.crt"); }

    // Runs SQL (one statement or several) as the superuser on database; false, with the
    // server's words as a warning, when it fails.
    bool run(const QString& sql, const QString& database = QStringLiteral("postgres")) const;
    // Runs an SQL file with psql, as an administrator does (each statement on its own, the
    // first error ends it), as role on database; false, with psql's words as a warning, when
    // it fails or takes longer than 60 s.
    bool runFile(const QString& file, const QString& database, const QString& role) const;
    // The first column of the first row of a query as the superuser; empty on failure.
    QString value(const QString& sql, const QString& database = QStringLiteral("postgres")) const;
    // A new empty database owned by owner (a role above); its name (name when given).
    QString makeDatabase(const QString& owner = QStringLiteral("recorder"),
                         const QString& name = {});
    // The keyword/value location of database for role, on this server's socket.
    std::string location(const QString& database, const QString& role) const;
    // The same as a URI.
    std::string uri(const QString& database, const QString& role) const;

    // Stops the server (fast: its sessions are ended) and starts it again, its databases kept,
    // for a test of a server that goes away and comes back. False when pg_ctl fails.
    bool stopServer();
    bool startServer();

private:
    bool start(const ServerOptions& options);
    // A certificate authority, a second one, and the server's key and certificate signed by
    // the first, in folder/tls.
    bool makeCertificates();
    // Runs a server program (as the server's user), waiting at most timeoutMs.
    bool runProgram(const QString& program, const QStringList& arguments, int timeoutMs);
    void stop();

    QString m_folder;
    QString m_problem;
    bool m_asNobody = false;
    bool m_started = false;
    qint64 m_watchdog = 0;
    int m_port = 5432;
    int m_databases = 0;
};

} // namespace trellion::testing
