#pragma once

#include "devices/device_store.h"
#include "mac_vendors/mac_vendors.h"
#include "recording/desktop_notices.h"
#include "recording/row_facts.h"

#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace trellion::recording {

// Where a front's sweeps go besides what it shows.
struct RecorderSettings
{
    // The device store's location (a file or a server, devices::storeLocation); empty: nothing
    // is recorded.
    std::string storeLocation;
    std::string vendorDirectory; // the IEEE registries; empty: no vendors
    // The desktop's notification service, asked after each whole sweep that found news; empty
    // or nullptr: none is sent.
    NotifierFactory notifier;
    // The store file whose spool keeps the sweeps of a store on a server that cannot be
    // reached (devices::SweepSpool); empty: the default file, devices::defaultStorePath().
    std::string spoolPath{};
};

// What one finished sweep gave.
struct SweepOutcome
{
    // The sweep's hosts, each with its vendor from the registries (none when no registry was
    // read: not even "locally administered").
    std::vector<sweep::SweptHost> hosts;
    // Some registry was read, with at least one assignment.
    bool vendorsRead = false;
    // The recording: the sweep's events and each address's mark (devices::AddressMark, with
    // the devices gone since the last sweep that asked their address); nothing when nothing
    // was recorded.
    std::optional<devices::RecordedSweep> recorded;
    // The devices of the sweep's network after it (labels, sightings); empty without a
    // recording.
    std::vector<devices::Device> devices;
    // The facts of every host's row in the window (rowFacts).
    std::map<scan::Ipv4, results::HostFacts> facts;
    // Why the store could not be opened or written: one sentence for a person, to which each
    // front adds what it does about it.
    std::optional<std::string> storeProblem;
    // The problem was opening the store (again): nothing of the store could be used.
    bool storeUnopened = false;
    // The store's server could not be reached (storeProblem says how), and the sweep is kept
    // in this machine's spool, to be recorded there before the next sweep that reaches it.
    bool spooled = false;
    // How many of the oldest kept sweeps were dropped to keep the spool within its bounds.
    int spoolDropped = 0;
    // The sweeps kept on this machine that were recorded on the server before this sweep,
    // oldest first, each with its own time and events (none for one the server held already).
    std::vector<devices::RecordedSweep> replayed;
    // The file at the store's path had been deleted or replaced since the last sweep, and the
    // path was opened again (as a new store when the file was gone).
    bool storeReplaced = false;
    // The desktop notification of a whole sweep with news (notify::sweepNotification), for the
    // front to send when it suits it (SweepRecorder::tell).
    std::optional<notify::Notification> notification;

    // The labels the user gave devices of the sweep's network, by MAC.
    std::map<scan::MacAddress, std::string> labels() const;
};

// The one way a finished sweep reaches the device store and the desktop, for the window,
// trellion-scan and its watch: vendors looked up (the registries are read in the background
// from the recorder's start), the sweep recorded with its events and marks, labels, and the
// one notification of a whole sweep with news under one failure policy (DesktopNotices).
// The store stays open from one sweep to the next and is opened again at its location when the
// file there was deleted or replaced, or the connection to its server was lost. Each sweep gets
// its own id before it is first recorded. A sweep whose server cannot be reached (it cannot be
// connected, the connection was lost, it did not answer in time) is kept in this machine's
// spool, and the kept sweeps are recorded first, oldest first, by the next sweep that reaches
// the server. One thread at a time (a store connection is one thread's).
class SweepRecorder final
{
public:
    explicit SweepRecorder(RecorderSettings settings);
    ~SweepRecorder();
    SweepRecorder(const SweepRecorder&) = delete;
    SweepRecorder& operator=(const SweepRecorder&) = delete;

    // Opens the store now rather than at the first finish (a watch wants to know before it
    // sweeps); nothing when it is open or no store is asked for.
    std::optional<devices::StoreError> openStore();
    // The bounds of every wait on a store's server, and the stop request that ends them; for
    // the store opened from now on.
    void setServerWaits(const devices::ServerWaits& waits) { m_serverWaits = waits; }
    // The sensor name every sweep is recorded with (devices/sensor_name.h); this machine's
    // host name unless set.
    void setSensor(std::string name) { m_sensor = std::move(name); }
    const std::string& sensor() const { return m_sensor; }
    // Records one sweep. Sends nothing.
    SweepOutcome finish(std::vector<sweep::SweptHost> hosts, const SweepFrame& frame);
    // Sends a sweep's notification to the desktop's service. Waits on the bus no longer than
    // the notifier's bounds.
    Told tell(const notify::Notification& notification);

private:
    const mac_vendors::MacVendors& vendors();
    // The sweep recorded, or kept in the spool; what became of it in outcome.
    void record(const devices::SweepRecord& sweep, SweepOutcome& outcome);
    // The kept sweeps of the store's server recorded there, oldest first, each dropped from the
    // spool after its commit; a stop request ends it between two. The failure that ended it.
    std::optional<devices::StoreError> replaySpool(devices::Time now, SweepOutcome& outcome);
    // The sweep kept in the spool, as the server's problem says.
    void keep(const devices::SweepRecord& sweep, const devices::StoreError& problem,
              SweepOutcome& outcome);
    std::string spoolPath() const;

    RecorderSettings m_settings;
    devices::ServerWaits m_serverWaits;
    std::string m_sensor;
    std::future<mac_vendors::MacVendors> m_reading;
    std::optional<mac_vendors::MacVendors> m_vendors;
    std::unique_ptr<devices::DeviceStore> m_store;
    DesktopNotices m_notices;
};

// Whether a store's problem is its server not being reached (it cannot be connected, the
// connection was lost, it did not answer in time, the wait for it was stopped), after which a
// sweep is kept in the spool; a refused login, a missing grant or a newer schema are not.
bool isUnreachable(const devices::StoreError& error);

// problem, a sentence, continued with "; " and rest: "The device store X cannot be reached
// (...); this sweep is kept on this machine and recorded there later."
std::string continuedSentence(const std::string& problem, const std::string& rest);

} // namespace trellion::recording
