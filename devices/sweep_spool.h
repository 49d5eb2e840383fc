#pragma once

#include "devices/device_store.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace trellion::devices {

// A sweep kept in the spool, with the row that holds it.
struct SpooledSweep
{
    std::int64_t id = 0;
    SweepRecord sweep; // with its uid and its own start time
};

// The sweeps meant for a store on a server that could not be reached, kept in the table
// spooled_sweeps of this machine's own store file (opened with the file's rules: 0600, its
// owner, its schema) by the server's location, until they are recorded there
// (recording::SweepRecorder). Bounded: at most MaxSweeps per location, none older than MaxAge;
// keeping one more drops the oldest. One thread at a time, as the store.
class SweepSpool final
{
public:
    static constexpr int MaxSweeps = 2000; // a week of five-minute sweeps
    static constexpr Time MaxAge = 14 * 86400;

    // Keeps the spool in file, a store file (not a server).
    explicit SweepSpool(DeviceStore& file) : m_file(file) {}

    // Keeps sweep (which has its uid) for location; a sweep of that uid kept before stays as it
    // was. The number of older sweeps dropped to stay within the bounds, counted from now.
    std::variant<int, StoreError> keep(const std::string& location, const SweepRecord& sweep,
                                       Time now);
    // The sweeps kept for location, oldest first; those older than MaxAge before now are
    // dropped, as are rows that cannot be read back.
    std::variant<std::vector<SpooledSweep>, StoreError> kept(const std::string& location, Time now);
    // Drops one kept sweep once it is recorded.
    std::optional<StoreError> drop(std::int64_t id);

private:
    DeviceStore& m_file;
};

} // namespace trellion::devices
