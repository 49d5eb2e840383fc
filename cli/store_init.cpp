/*
 * Makes or updates a store's schema simply by opening the store, then tells the user which of the
 * two happened, or that neither was needed.
 */
#include "cli/store_init.h"

#include "devices/device_store.h"

namespace trellion::cli {

std::string schemaChangeLine(const std::string& location, std::int64_t found, std::int64_t current)
{
    const std::string now = std::to_string(current);
    // A found schema of 0 means there were no store tables before; 2 with a current schema of 5
    // would read "from schema 2 up to 5".
    if (found == 0) {
        return "Made the device store " + location + " (schema " + now + ").";
    }
    if (found < current) {
        return "Brought the device store " + location + " from schema " + std::to_string(found) +
               " up to " + now + ".";
    }
    return "The device store " + location + " is already at schema " + now + ".";
}

std::variant<std::string, devices::StoreError> initStore(const std::string& location,
                                                         const devices::ServerWaits& waits)
{
    auto opened = devices::DeviceStore::open(location, waits);
    if (auto* error = std::get_if<devices::StoreError>(&opened)) {
        return std::move(*error);
    }
    // The store still belongs to opened and is closed when this function returns; schemaFound must
    // be read before that.
    const auto& store = std::get<std::unique_ptr<devices::DeviceStore>>(opened);
    return schemaChangeLine(location, store->schemaFound(), devices::DeviceStore::SchemaVersion);
}

} // namespace trellion::cli
