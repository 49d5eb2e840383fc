#pragma once

#include "devices/store_error.h"

#include <optional>
#include <string>

namespace trellion::devices {

// What is wrong with a server location before anything connects, read by libpq's own parser
// (PQconninfoParse): a text it cannot read, or one that holds a password. A password belongs in
// libpq's own places (~/.pgpass, PGPASSFILE, the service file): on a command line or in a
// unit file it would show in ps and in the journal. Neither sentence repeats the location,
// which may hold the password.
std::optional<StoreError> serverLocationProblem(const std::string& location);

} // namespace trellion::devices
