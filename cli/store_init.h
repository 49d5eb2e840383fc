#pragma once

#include "devices/store_error.h"

#include <cstdint>
#include <string>
#include <variant>

// trellion-scan store init: the store's tables made, or brought up to date, at its location,
// by a role that may create tables, so that sensors whose role may only read and write rows
// can record into it (docs/devices.md, "Setting up a server for a site").
namespace trellion::cli {

// One line for what opening the store did to its schema: made it (found 0), brought it from
// found up to current, or found it at current already.
std::string schemaChangeLine(const std::string& location, std::int64_t found, std::int64_t current);

// Makes or migrates the schema at location (a file or a server): the line to print, or why the
// store cannot be used.
std::variant<std::string, devices::StoreError> initStore(const std::string& location,
                                                         const devices::ServerWaits& waits = {});

} // namespace trellion::cli
