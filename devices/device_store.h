#pragma once

#include "devices/device_types.h"

#include <memory>
#include <string>
#include <variant>
#include <vector>

struct sqlite3;

namespace trellion::devices {

// Why the store could not be opened or written, with one sentence for a person.
struct StoreError
{
    enum class Kind
    {
        NotAStore,   // not SQLite, or SQLite of another program
        Corrupt,     // SQLite reports damage
        NewerSchema, // written by a newer version; left alone
        ReadOnly,    // the file or its folder cannot be written
        Full,        // the disk is full
        Busy,        // another recorder held the file longer than the busy timeout
        CannotOpen,  // the folder or file cannot be made or opened
        NotOwned,    // another user owns the file, or others may write it
        OlderSchema, // a store of an older version, which only recording brings up to date
        Other,
    };
    Kind kind = Kind::Other;
    std::string message;
};

// How long old sightings stay one row per sweep before they become one row per device, day
// and address, and how long events are kept.
struct Retention
{
    Time sightingsFor = 30 * 86400;
    Time eventsFor = 400 * 86400;
};

// What a command does with the store: recording may make it (an empty file becomes a store),
// changing writes an existing store only, reading never writes.
enum class StoreAccess
{
    Record,
    Change,
    Read,
};

// The device store: every sweep recorded, the devices of each network and what changed, in
// one SQLite file (docs/devices.md). One object per thread; several processes may hold the
// same file, each recording in its own write transaction.
class DeviceStore final
{
public:
    static constexpr int SchemaVersion = 2;
    // PRAGMA application_id of the file: "Trln".
    static constexpr int ApplicationId = 0x54726c6e;

    // Opens for recording (and when missing creates, 0600 in a 0700 folder) the store at path.
    // A file that is not empty and not a store of this or an older version is never written;
    // a file another user owns or others may write is not used.
    static std::variant<std::unique_ptr<DeviceStore>, StoreError> open(const std::string& path);
    // Opens an existing store only; nothing when the file does not exist or is empty. Reading
    // falls back to SQLite's read-only and then immutable open when the file or its folder
    // cannot be written (a full disk, a read-only file system).
    static std::variant<std::unique_ptr<DeviceStore>, StoreError, std::monostate>
    openExisting(const std::string& path, StoreAccess access);

    ~DeviceStore();
    DeviceStore(const DeviceStore&) = delete;
    DeviceStore& operator=(const DeviceStore&) = delete;

    const std::string& path() const { return m_path; }
    // True when path no longer names the open file (deleted, or another file put there).
    bool replaced() const;
    void setRetention(const Retention& retention) { m_retention = retention; }

    // Records one sweep in one write transaction, deriving its events and marks inside it, so
    // that two recorders at once see each other's sweeps whole and in order.
    std::variant<RecordedSweep, StoreError> record(const SweepRecord& sweep);

    // The network most recently seen on subnet; nothing when none was.
    std::variant<std::optional<Network>, StoreError> latestNetwork(const std::string& subnet);
    std::variant<std::vector<Network>, StoreError> networks();
    // The devices of one network (0: every network), by network and address.
    std::variant<std::vector<Device>, StoreError> devices(std::int64_t networkId);
    // Events at or after since, of one network (0: every network), oldest first.
    std::variant<std::vector<DeviceEvent>, StoreError> events(Time since, std::int64_t networkId);
    // Gives every device with that MAC (on any network) a label; empty text removes it. The
    // number of devices labelled.
    std::variant<int, StoreError> label(const scan::MacAddress& mac, const std::string& text);
    // Removes every device with that MAC, its sightings and its events. How many went.
    std::variant<int, StoreError> forget(const scan::MacAddress& mac);

    // The handle, for tests that look at the file the way SQLite does.
    sqlite3* handle() const { return m_db; }

private:
    DeviceStore(sqlite3* db, int descriptor, std::string path);

    sqlite3* m_db;
    int m_descriptor; // the file as first looked at, kept open so that its identity holds
    std::string m_path;
    Retention m_retention;
};

// Where the store lives: $XDG_DATA_HOME/Corvalis/Trellion/devices.sqlite (by default
// ~/.local/share/Corvalis/Trellion/devices.sqlite).
std::string defaultStorePath();

} // namespace trellion::devices
