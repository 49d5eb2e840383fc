#include "devices/postgres_connection.h"

#include "devices/sql_dialect.h"
#include "scan/foreign_text.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <libpq-fe.h>
#include <mutex>
#include <poll.h>
#include <thread>

namespace trellion::devices {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The type libpq is told a value has; 0 lets the server infer it from where it stands.
constexpr Oid BigintType = 20;
constexpr Oid TextType = 25;

// A slice of every wait, so that a stop request is seen within it.
constexpr milliseconds WaitSlice{100};

// libpq's or the server's words as part of one sentence: its lines joined with "; ", runs of
// spaces as one, no trailing full stop.
std::string oneLine(std::string_view words)
{
    std::string line;
    bool space = false;
    bool lineEnd = false;
    for (const char c : words) {
        if (c == '\n' || c == '\r') {
            lineEnd = !line.empty();
        } else if (c == ' ' || c == '\t') {
            space = !line.empty();
        } else {
            line += lineEnd ? "; " : space ? " " : "";
            line += c;
            space = false;
            lineEnd = false;
        }
    }
    while (!line.empty() && line.back() == '.') {
        line.pop_back();
    }
    return line;
}

std::string secondsText(milliseconds span)
{
    const auto count = span.count();
    if (count % 1000 == 0) {
        return std::to_string(count / 1000) + " s";
    }
    return std::to_string(count / 1000) + "." + std::to_string(count % 1000 / 100) + " s";
}

// Text as the server takes it: valid UTF-8 without NUL. SQLite keeps any bytes; the server
// refuses a statement whose value breaks its encoding, which would lose the whole recording
// for one name, so such bytes become U+FFFD.
std::string serverText(const std::string& text)
{
    std::string valid;
    valid.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::optional<scan::Utf8Step> step = scan::decodeUtf8(text, at);
        if (step && step->code != 0) {
            valid.append(text, at, step->length);
            at += step->length;
        } else {
            valid += "\xEF\xBF\xBD";
            ++at;
        }
    }
    return valid;
}

bool waitReady(int socket, short events, Clock::time_point until)
{
    const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now());
    pollfd descriptor{socket, events, 0};
    const int ready = ::poll(&descriptor, 1, static_cast<int>(std::max(left.count(), 0L)));
    return ready > 0;
}

// One attempt to connect, shared by the caller and the thread that makes it.
struct Attempt
{
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false; // the caller stopped waiting: the thread closes what it made
    PGconn* connection = nullptr;
    bool reachedServer = false; // the last host's server got the login and may have answered it
    bool leftServer = false;    // libpq left a server it talked to for the next host (its kind)
    bool failedInTls = false;   // the attempt ended while TLS was being negotiated
    bool timedOut = false;
};

bool talkingToServer(ConnStatusType status)
{
    switch (status) {
    case CONNECTION_AWAITING_RESPONSE:
    case CONNECTION_AUTH_OK:
    case CONNECTION_SSL_STARTUP:
    case CONNECTION_GSS_STARTUP:
    case CONNECTION_CHECK_WRITABLE:
    case CONNECTION_CONSUME:
    case CONNECTION_CHECK_TARGET:
    case CONNECTION_CHECK_STANDBY:
        return true;
    default:
        return false;
    }
}

std::string hostOf(const PGconn* connection)
{
    const char* host = connection != nullptr ? PQhost(connection) : nullptr;
    const char* port = connection != nullptr ? PQport(connection) : nullptr;
    return std::string(host != nullptr ? host : "") + ":" + (port != nullptr ? port : "");
}

// The kind of session the location asks for (target_session_attrs), or empty for any.
std::string targetKind(PGconn* connection)
{
    std::string kind;
    PQconninfoOption* options = PQconninfo(connection);
    for (const PQconninfoOption* option = options; option != nullptr && option->keyword != nullptr;
         ++option) {
        if (std::string_view(option->keyword) == "target_session_attrs" && option->val != nullptr &&
            std::string_view(option->val) != "any") {
            kind = option->val;
        }
    }
    PQconninfoFree(options);
    return kind;
}

// On the attempt's own thread: libpq's start and then its steps (the host names' lookups
// among them, for as long as the resolver takes), each when the socket is ready, until the
// deadline. The deadline is the whole attempt's, over every host of the location: libpq's
// connect_timeout is not used by these steps (only by its blocking connect).
void connectOnThread(const std::shared_ptr<Attempt>& attempt, const std::string& location,
                     Clock::time_point deadline)
{
    // The location's keywords (sslmode, sslrootcert, target_session_attrs, ...) reach libpq
    // as they are; later keywords win, so only the encoding is ours for certain.
    const char* const keywords[] = {"fallback_application_name", "dbname", "client_encoding",
                                    nullptr};
    const char* const values[] = {"trellion", location.c_str(), "UTF8", nullptr};
    PGconn* connection = PQconnectStartParams(keywords, values, 1);
    // The host being tried, as libpq names it: libpq leaves a server it talked to for the next
    // host only when the session is not of the kind target_session_attrs asks for (or the
    // server is starting up).
    std::string host = hostOf(connection);
    bool reached = false;
    bool left = false;
    bool failedInTls = false;
    bool timedOut = false;
    if (connection != nullptr && PQstatus(connection) != CONNECTION_BAD) {
        PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
        while (polling != PGRES_POLLING_OK && polling != PGRES_POLLING_FAILED) {
            {
                const std::lock_guard lock(attempt->mutex);
                if (attempt->abandoned) {
                    break;
                }
            }
            if (Clock::now() >= deadline) {
                timedOut = true;
                break;
            }
            const short events = polling == PGRES_POLLING_READING ? POLLIN : POLLOUT;
            if (!waitReady(PQsocket(connection), events,
                           std::min(deadline, Clock::now() + WaitSlice))) {
                continue;
            }
            // Whether the last host tried failed in TLS (libpq 15 tries no further host then).
            const bool negotiatingTls = PQstatus(connection) == CONNECTION_SSL_STARTUP;
            polling = PQconnectPoll(connection);
            failedInTls = polling == PGRES_POLLING_FAILED && negotiatingTls;
            if (std::string now = hostOf(connection); now != host) {
                left = left || reached;
                reached = false;
                host = std::move(now);
            }
            reached = reached || talkingToServer(PQstatus(connection));
        }
    }
    const std::lock_guard lock(attempt->mutex);
    if (attempt->abandoned) {
        PQfinish(connection);
    } else {
        attempt->connection = connection;
        attempt->reachedServer = reached;
        attempt->leftServer = left;
        attempt->failedInTls = failedInTls;
        attempt->timedOut = timedOut;
    }
    attempt->done = true;
    attempt->finished.notify_all();
}

// A connection that ended while TLS was negotiated. libpq's words tell which (they may be
// translated; the sentence then names no cause of its own): the server offers no TLS, or its
// certificate did not verify (another authority, another host name, no root certificate).
StoreError notSecureError(const std::string& store, const std::string& words)
{
    if (words.find("does not support SSL") != std::string::npos) {
        return {StoreError::Kind::NotSecure,
                store + " was not used: its server does not offer TLS, which the location's "
                        "sslmode asks for."};
    }
    if (words.find("certificate") != std::string::npos) {
        return {StoreError::Kind::NotSecure,
                store + " was not used: its server's certificate did not verify (" + words + ")."};
    }
    return {StoreError::Kind::NotSecure,
            store +
                " was not used: no TLS connection to its server could be made as the "
                "location's sslmode asks (" +
                words + ")."};
}

void ignoreNotice(void*, const char*) {}

class PostgresStatement final : public SqlStatement
{
public:
    PostgresStatement(PostgresConnection& connection, std::string_view sql)
        : m_connection(connection), m_sql(numberedParameters(sql)), m_values(m_sql.names.size()),
          m_types(m_sql.names.size(), 0)
    {}

    SqlStatement& bind(const char* name, std::int64_t value) override
    {
        return keep(name, std::to_string(value), BigintType);
    }
    SqlStatement& bind(const char* name, const std::string& text) override
    {
        return keep(name, serverText(text), TextType);
    }
    SqlStatement& bindNull(const char* name) override { return keep(name, std::nullopt, 0); }

    Step step() override
    {
        if (!m_unknownName.empty()) {
            m_connection.noteFailure(StoreError::Kind::Other,
                                     "the statement has no value named " + m_unknownName);
            return Step::Failed;
        }
        if (!m_result) {
            m_result = m_connection.query(m_sql.text, m_values, m_types);
            if (!m_result) {
                return Step::Failed;
            }
            m_row = -1;
        }
        ++m_row;
        return m_row < PQntuples(m_result.get()) ? Step::Row : Step::Done;
    }
    void reset() override
    {
        m_result.reset();
        std::fill(m_values.begin(), m_values.end(), std::nullopt);
        std::fill(m_types.begin(), m_types.end(), 0);
        m_unknownName.clear();
    }

    std::int64_t integer(int column) const override
    {
        const char* value = PQgetvalue(m_result.get(), m_row, column);
        std::int64_t number = 0;
        std::from_chars(value, value + std::strlen(value), number);
        return number;
    }
    std::string text(int column) const override
    {
        return {PQgetvalue(m_result.get(), m_row, column),
                static_cast<std::size_t>(PQgetlength(m_result.get(), m_row, column))};
    }
    bool isNull(int column) const override
    {
        return PQgetisnull(m_result.get(), m_row, column) != 0;
    }

private:
    SqlStatement& keep(const char* name, std::optional<std::string> value, Oid type)
    {
        const auto found = m_sql.positions.find(name);
        if (found == m_sql.positions.end()) {
            m_unknownName = m_unknownName.empty() ? name : m_unknownName;
            return *this;
        }
        const std::size_t index = found->second;
        m_values[index] = std::move(value);
        m_types[index] = type;
        return *this;
    }

    PostgresConnection& m_connection;
    NumberedSql m_sql;
    std::vector<std::optional<std::string>> m_values;
    std::vector<unsigned> m_types;
    std::string m_unknownName;
    PostgresConnection::Result m_result;
    int m_row = -1;
};

} // namespace

void PostgresConnection::ResultDeleter::operator()(pg_result* result) const
{
    PQclear(result);
}

std::variant<std::unique_ptr<PostgresConnection>, StoreError>
PostgresConnection::connect(const std::string& location, const ServerWaits& waits)
{
    const std::string store = "The device store " + location;
    const Clock::time_point deadline = Clock::now() + waits.connect;
    auto attempt = std::make_shared<Attempt>();
    try {
        std::thread(connectOnThread, attempt, location, deadline).detach();
    } catch (const std::system_error& error) {
        return StoreError{StoreError::Kind::Other,
                          store + " cannot be used (" + oneLine(error.what()) + ")."};
    }
    std::unique_lock lock(attempt->mutex);
    while (!attempt->done) {
        const bool stopped = waits.stop != nullptr && waits.stop->load();
        if (stopped || Clock::now() >= deadline) {
            attempt->abandoned = true;
            return StoreError{StoreError::Kind::NoAnswer,
                              stopped ? store + " was not waited for: the program is stopping."
                                      : store + " did not answer within " +
                                            secondsText(waits.connect) + "."};
        }
        attempt->finished.wait_for(lock, WaitSlice);
    }
    PGconn* connection = attempt->connection;
    if (connection != nullptr && PQstatus(connection) == CONNECTION_OK) {
        PQsetNoticeProcessor(connection, ignoreNotice, nullptr);
        PQsetnonblocking(connection, 1);
        return std::unique_ptr<PostgresConnection>(new PostgresConnection(connection, waits));
    }
    const std::string words =
        connection != nullptr ? oneLine(PQerrorMessage(connection)) : "out of memory";
    const bool needsPassword = connection != nullptr && PQconnectionNeedsPassword(connection);
    // The last host took the login, and libpq did not take the session.
    const bool loggedIn =
        connection != nullptr && PQparameterStatus(connection, "server_version") != nullptr;
    const std::string kind = connection != nullptr ? targetKind(connection) : "";
    PQfinish(connection);
    if (attempt->timedOut) {
        return StoreError{StoreError::Kind::NoAnswer,
                          store + " did not answer within " + secondsText(waits.connect) + "."};
    }
    if (attempt->failedInTls) {
        return notSecureError(store, words);
    }
    if (needsPassword) {
        return StoreError{StoreError::Kind::LoginRefused,
                          store + " refused the login: its server asks for a password, and none "
                                  "is in ~/.pgpass, PGPASSFILE or the service file."};
    }
    if (!kind.empty() && (loggedIn || (attempt->leftServer && !attempt->reachedServer))) {
        return StoreError{StoreError::Kind::Unreachable,
                          store +
                              " cannot be reached: none of its servers is of the kind "
                              "target_session_attrs=" +
                              kind + " asks for (" + words + ")."};
    }
    if (attempt->reachedServer) {
        return StoreError{StoreError::Kind::LoginRefused,
                          store + " refused the login (" + words + ")."};
    }
    return StoreError{StoreError::Kind::Unreachable, store + " cannot be reached (" + words + ")."};
}

PostgresConnection::PostgresConnection(pg_conn* connection, const ServerWaits& waits)
    : m_connection(connection), m_waits(waits), m_user(PQuser(connection))
{}

PostgresConnection::~PostgresConnection()
{
    PQfinish(m_connection);
}

int PostgresConnection::serverVersion() const
{
    return m_connection != nullptr ? PQserverVersion(m_connection) : 0;
}

std::string PostgresConnection::serverVersionText() const
{
    const char* text =
        m_connection != nullptr ? PQparameterStatus(m_connection, "server_version") : nullptr;
    return text != nullptr ? text : "";
}

std::unique_ptr<SqlStatement> PostgresConnection::prepare(std::string_view sql)
{
    return std::make_unique<PostgresStatement>(*this, sql);
}

bool PostgresConnection::execute(std::string_view sql)
{
    if (m_connection == nullptr) {
        return false;
    }
    const std::string text(sql);
    if (PQsendQuery(m_connection, text.c_str()) == 0) {
        noteConnectionFailure(StoreError::Kind::Unreachable);
        return false;
    }
    return collect(Clock::now() + m_waits.statement + ServerWaits::AnswerSlack) != nullptr;
}

PostgresConnection::Result
PostgresConnection::query(const std::string& text,
                          const std::vector<std::optional<std::string>>& values,
                          const std::vector<unsigned>& types)
{
    if (m_connection == nullptr) {
        return nullptr;
    }
    std::vector<const char*> pointers;
    pointers.reserve(values.size());
    for (const std::optional<std::string>& value : values) {
        pointers.push_back(value ? value->c_str() : nullptr);
    }
    if (PQsendQueryParams(m_connection, text.c_str(), static_cast<int>(values.size()), types.data(),
                          pointers.data(), nullptr, nullptr, 0) == 0) {
        noteConnectionFailure(StoreError::Kind::Unreachable);
        return nullptr;
    }
    return collect(Clock::now() + m_waits.statement + ServerWaits::AnswerSlack);
}

bool PostgresConnection::waitFor(short events, Clock::time_point deadline)
{
    for (;;) {
        if (m_waits.stop != nullptr && m_waits.stop->load()) {
            abandon(StoreError::Kind::NoAnswer, " was not waited for: the program is stopping.");
            return false;
        }
        if (Clock::now() >= deadline) {
            abandon(StoreError::Kind::NoAnswer,
                    " did not answer within " +
                        secondsText(m_waits.statement + ServerWaits::AnswerSlack) + ".");
            return false;
        }
        if (waitReady(PQsocket(m_connection), events,
                      std::min(deadline, Clock::now() + WaitSlice))) {
            return true;
        }
    }
}

PostgresConnection::Result PostgresConnection::collect(Clock::time_point deadline)
{
    for (int flushed = PQflush(m_connection); flushed != 0; flushed = PQflush(m_connection)) {
        if (flushed < 0) {
            noteConnectionFailure(StoreError::Kind::Unreachable);
            return nullptr;
        }
        if (!waitFor(POLLOUT | POLLIN, deadline)) {
            return nullptr;
        }
        // The server may be sending while it reads: take its bytes so that it never blocks.
        if (PQconsumeInput(m_connection) == 0) {
            noteConnectionFailure(StoreError::Kind::Unreachable);
            return nullptr;
        }
    }
    Result kept;
    bool failed = false;
    for (;;) {
        while (PQisBusy(m_connection) != 0) {
            if (!waitFor(POLLIN, deadline)) {
                return nullptr;
            }
            if (PQconsumeInput(m_connection) == 0) {
                noteConnectionFailure(StoreError::Kind::Unreachable);
                return nullptr;
            }
        }
        Result result(PQgetResult(m_connection));
        if (!result) {
            break;
        }
        const ExecStatusType status = PQresultStatus(result.get());
        if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
            kept = std::move(result);
        } else if (!failed) {
            // The first error says why; the statements after it did not run.
            failed = true;
            noteResultFailure(result.get());
        }
    }
    if (failed) {
        return nullptr;
    }
    if (!kept) {
        // Nothing came back: the connection went while the answer was awaited.
        noteConnectionFailure(StoreError::Kind::Unreachable);
    }
    return kept;
}

bool PostgresConnection::lost() const
{
    return m_connection == nullptr || PQstatus(m_connection) == CONNECTION_BAD;
}

bool PostgresConnection::inTransaction() const
{
    if (m_connection == nullptr) {
        return false;
    }
    const PGTransactionStatusType status = PQtransactionStatus(m_connection);
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
}

void PostgresConnection::noteFailure(StoreError::Kind kind, std::string words)
{
    m_failedKind = kind;
    m_failedTail = " cannot be used (" + oneLine(words) + ").";
}

void PostgresConnection::noteResultFailure(const pg_result* result)
{
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
    const std::string code = state != nullptr ? state : "";
    const std::string words = oneLine(primary != nullptr ? primary : PQresultErrorMessage(result));
    const auto note = [this](StoreError::Kind kind, std::string tail) {
        m_failedKind = kind;
        m_failedTail = std::move(tail);
    };
    if (code == "42501") {
        note(StoreError::Kind::NotPermitted,
             " cannot be used: the role " + m_user + " lacks a grant it needs (" + words + ").");
    } else if (code == "55P03" || code == "40001" || code == "40P01") {
        note(StoreError::Kind::Busy, " stayed busy: another program held it longer than " +
                                         secondsText(m_waits.lock) + ".");
    } else if (code == "57014") {
        note(StoreError::Kind::NoAnswer,
             " did not answer within " + secondsText(m_waits.statement) + ".");
    } else if (code == "53100") {
        note(StoreError::Kind::Full, " cannot be written: the server's disk is full.");
    } else if (code == "25006") {
        note(StoreError::Kind::ReadOnly, " cannot be written (" + words + ").");
    } else if (code == "XX001" || code == "XX002") {
        note(StoreError::Kind::Corrupt, " is damaged (" + words + "); it is left as it is.");
    } else if (code.starts_with("28")) {
        note(StoreError::Kind::LoginRefused, " refused the login (" + words + ").");
    } else if (code.starts_with("08") || code.starts_with("57P")) {
        note(StoreError::Kind::Unreachable,
             " cannot be reached: the connection to its server was lost (" + words + ").");
    } else {
        note(StoreError::Kind::Other, " cannot be used (" + words + ").");
    }
}

void PostgresConnection::noteConnectionFailure(StoreError::Kind kind)
{
    const std::string words = oneLine(PQerrorMessage(m_connection));
    m_failedKind = kind;
    m_failedTail = " cannot be reached: the connection to its server was lost (" + words + ").";
    if (PQstatus(m_connection) == CONNECTION_BAD) {
        PQfinish(m_connection);
        m_connection = nullptr;
    }
}

void PostgresConnection::abandon(StoreError::Kind kind, std::string words)
{
    // The answer may still come; the connection cannot be used for anything else meanwhile.
    PQfinish(m_connection);
    m_connection = nullptr;
    m_failedKind = kind;
    m_failedTail = std::move(words);
}

StoreError PostgresConnection::failure(const std::string& location) const
{
    return {m_failedKind, "The device store " + location + m_failedTail};
}

} // namespace trellion::devices
