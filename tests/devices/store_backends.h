#pragma once

// The device store's tests on both backends: a file in a temporary folder, and a database of
// its own on a private PostgreSQL server, started at its first use and shared by the test
// program's functions (it stops when the program ends).
#include "devices/store_connection.h"
#include "support/private_postgres.h"

#include <QString>
#include <QTest>

namespace trellion::devices::testing {

// The backends as the rows of a test name them.
inline constexpr const char* Backends[] = {"sqlite", "postgres"};

inline bool isServerBackend(const QString& backend)
{
    return backend == QLatin1String("postgres");
}

inline trellion::testing::PrivatePostgres& sharedServer()
{
    static trellion::testing::PrivatePostgres server;
    return server;
}

// A store on the server in a new database of its own for role; empty when the server does not
// run (sharedServer().problem() says why).
inline std::string newServerStore(const QString& role = QStringLiteral("recorder"))
{
    trellion::testing::PrivatePostgres& server = sharedServer();
    if (!server.running()) {
        return {};
    }
    return server.location(server.makeDatabase(role), role);
}

// The first column of the first row of sql, through the store's own connection; -1 when it
// fails.
inline std::int64_t countRows(StoreConnection& connection, const char* sql)
{
    const auto query = connection.prepare(sql);
    return query->step() == Step::Row ? query->integer(0) : -1;
}

} // namespace trellion::devices::testing
