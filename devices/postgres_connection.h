#pragma once

#include "devices/store_connection.h"

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

struct pg_conn;
struct pg_result;

namespace trellion::devices {

// A store's connection to a PostgreSQL server through libpq. Every wait on the server is
// bounded by ServerWaits: connecting runs on a thread of its own (libpq looks the host's name
// up without a bound) that the caller stops waiting for at the deadline or at a stop request,
// and each statement is sent and its answer read without blocking, within statement_timeout
// and a few seconds more. A connection that did not answer in time is closed (lost()).
class PostgresConnection final : public StoreConnection
{
public:
    // Connects to the server location names (a URI or a keyword/value connection string,
    // checked by serverLocationProblem first).
    static std::variant<std::unique_ptr<PostgresConnection>, StoreError>
    connect(const std::string& location, const ServerWaits& waits);
    ~PostgresConnection() override;

    // The server's version as libpq gives it (150004 for 15.4), and as the server writes it.
    int serverVersion() const;
    std::string serverVersionText() const;
    // The role the session logged in as.
    const std::string& user() const { return m_user; }

    Backend backend() const override { return Backend::Server; }
    std::unique_ptr<SqlStatement> prepare(std::string_view sql) override;
    bool execute(std::string_view sql) override;
    bool inTransaction() const override;
    bool lost() const override;
    StoreError failure(const std::string& location) const override;

    struct ResultDeleter
    {
        void operator()(pg_result* result) const;
    };
    using Result = std::unique_ptr<pg_result, ResultDeleter>;
    // Sends one statement with its values ($1 ... in the text; nothing: NULL) of the given
    // types (0: the server infers it) and waits for its whole answer. Null on failure, which
    // failure() then describes.
    Result query(const std::string& text, const std::vector<std::optional<std::string>>& values,
                 const std::vector<unsigned>& types);
    // A failure found before anything was sent (a value's name the statement does not hold).
    void noteFailure(StoreError::Kind kind, std::string words);

private:
    PostgresConnection(pg_conn* connection, const ServerWaits& waits);

    // Waits until the socket is ready for events, within deadline and the stop flag; false
    // (the connection closed, the failure noted) when it is not.
    bool waitFor(short events, std::chrono::steady_clock::time_point deadline);
    // Every result of what was sent; the last one that is not an error, or null after the
    // first error.
    Result collect(std::chrono::steady_clock::time_point deadline);
    void noteResultFailure(const pg_result* result);
    void noteConnectionFailure(StoreError::Kind kind);
    void abandon(StoreError::Kind kind, std::string words);

    pg_conn* m_connection;
    ServerWaits m_waits;
    std::string m_user;
    StoreError::Kind m_failedKind = StoreError::Kind::Other;
    std::string m_failedTail; // the sentence after "The device store LOCATION"
};

} // namespace trellion::devices
