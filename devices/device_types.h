#pragma once

#include "names/host_names.h"
#include "scan/ipv4.h"
#include "sweep/swept_host.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the device store keeps and hands out: plain values, no widgets, no SQL.
namespace trellion::devices {

// Seconds since 1970-01-01 UTC.
using Time = std::int64_t;

// A sweep as it is handed to the store.
struct SweepRecord
{
    // The sweep's own id (newSweepUid, devices/sweep_uid.h), given before it is recorded the
    // first time and kept with it (in the spool too), so that recording it again records
    // nothing; empty: the store gives it one.
    std::string uid;
    Time started = 0;
    scan::Ipv4 first = 0; // the range asked
    scan::Ipv4 last = 0;
    std::string path; // "raw", "helper", "kernel"
    // The sensor that made it (devices/sensor_name.h): the host name, or trellion-scan --sensor.
    std::string sensor;
    // false: silence does not mean absence (stopped, path or adapter down: isWholeSweep).
    bool complete = true;
    // The default gateway's address on this network, when the machine has one there.
    std::optional<scan::Ipv4> gatewayAddress;
    // As the sweep found them; the store keeps one address per MAC and one MAC per address, and
    // of each host its names and vendor (not this machine's own name, which no network gave).
    std::vector<sweep::SweptHost> hosts;
};

enum class EventKind
{
    New,
    Back,
    Gone,
    AddressChanged,
    MacChanged,
    GatewayChanged,
};

// "new", "back", "gone", "address-changed", "mac-changed", "gateway-changed".
const char* eventKey(EventKind kind);
std::optional<EventKind> eventKindNamed(const std::string& key);

struct DeviceEvent
{
    std::int64_t id = 0;
    Time time = 0;
    std::int64_t networkId = 0;
    std::string subnet; // "198.51.100.0/24"
    EventKind kind = EventKind::New;
    std::string mac; // "02-00-C6-33-64-07"
    scan::Ipv4 address = 0;
    // The MAC that held the address before (mac-changed, gateway-changed), or the address the
    // device had before (address-changed, dotted).
    std::optional<std::string> previous;
    // mac-changed: this MAC had answered at this address before the one it replaces (the
    // address flip-flops between two MACs). Known when the event is recorded, not when read.
    bool returned = false;
    std::optional<std::string> label;
    names::HostNames names;
    std::optional<std::string> vendor;
    // The sensor of the sweep that gave it; "" when that sweep was recorded without one, or is
    // older than the sweeps the store keeps (Retention::sightingsFor).
    std::string sensor;
};

struct Device
{
    std::int64_t id = 0;
    std::int64_t networkId = 0;
    std::string subnet;
    std::string mac;             // "02-00-C6-33-64-07"
    scan::MacAddress macBytes{}; // the same as bytes, read once from the store's row
    scan::Ipv4 lastAddress = 0;
    Time firstSeen = 0;
    Time lastSeen = 0;
    std::optional<std::string> vendor;
    names::HostNames names; // the latest from each source
    std::optional<std::string> label;
    bool locallyAdministered = false;
    // It answered the last sweep that asked its address.
    bool present = false;
    // The sensor of the last sweep that saw it (DeviceStore::devices only); "" as for an
    // event's.
    std::string sensor;
};

struct Network
{
    std::int64_t id = 0;
    std::string subnet;
    std::optional<std::string> gatewayMac;
    Time firstSeen = 0;
    Time lastSeen = 0;
};

// An address's status against the last recorded sweep of the network that asked it.
enum class AddressStatus
{
    New,       // nobody answered there then
    Gone,      // a device answered there then, nobody now
    Changed,   // another MAC answers now
    Unchanged, // the same MAC
};

struct AddressMark
{
    scan::Ipv4 address = 0;
    AddressStatus status = AddressStatus::New;
    std::string mac;                        // now; for Gone, the device that answered then
    std::optional<std::string> previousMac; // for Changed
    std::optional<Device> goneDevice;       // for Gone
};

// What recording one sweep gave.
struct RecordedSweep
{
    std::string uid; // the sweep's own id
    // The store held a sweep of this uid already: nothing was recorded again, and there are
    // no events or marks (a retry after a lost answer to COMMIT, or a spool replayed twice).
    bool alreadyRecorded = false;
    std::int64_t sweepId = 0;
    std::int64_t networkId = 0;
    Time started = 0;                // the sweep's
    bool firstOfNetwork = false;     // no event is derived from a network's first sweep but gateway
    std::vector<DeviceEvent> events; // in the order derived
    // One per address that answered now or answered the last sweep that asked it; none for
    // an address no earlier sweep of the network asked.
    std::vector<AddressMark> marks;
};

// "198.51.100.0/24" for any address of it.
std::string subnetOf(scan::Ipv4 address);

// "2024-05-01T12:00:00Z": a time as every list and report writes it.
std::string utcText(Time time);

} // namespace trellion::devices
