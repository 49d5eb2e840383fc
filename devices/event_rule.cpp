#include "devices/event_rule.h"

#include <algorithm>
#include <map>
#include <set>

namespace trellion::devices {
namespace {

struct KnownDevice
{
    Device device;
    bool answered = false;  // in this sweep
    bool displaced = false; // its address answers with another MAC now
};

class EventRule
{
public:
    EventRule(const NetworkBefore& before, const SweepSeen& seen) : m_before(before), m_seen(seen)
    {
        for (const Device& device : before.devices) {
            m_devices.emplace(device.mac, KnownDevice{device});
        }
        for (auto& [mac, known] : m_devices) {
            if (known.device.present) {
                m_holders.emplace(known.device.lastAddress, &known);
            }
        }
        for (const AnsweringHost& host : seen.hosts) {
            if (const auto found = m_devices.find(host.mac); found != m_devices.end()) {
                found->second.answered = true;
            }
        }
    }

    SweepFindings run()
    {
        for (const AnsweringHost& host : m_seen.hosts) {
            takeHost(host);
        }
        if (m_seen.complete) {
            markAbsent();
        } else {
            markDisplaced();
        }
        for (const Pending& pending : m_pending) {
            m_findings.events.push_back(eventOf(pending));
        }
        std::sort(m_findings.marks.begin(), m_findings.marks.end(),
                  [](const AddressMark& a, const AddressMark& b) { return a.address < b.address; });
        return std::move(m_findings);
    }

private:
    struct Change
    {
        EventKind kind;
        std::optional<std::string> previous;
        bool returned = false;
    };

    struct Pending
    {
        EventKind kind;
        const KnownDevice* device;
        scan::Ipv4 address;
        std::optional<std::string> previous;
        bool returned = false;
    };

    bool askedBefore(scan::Ipv4 address) const
    {
        return std::any_of(
            m_before.askedBefore.begin(), m_before.askedBefore.end(),
            [&](const auto& range) { return address >= range.first && address <= range.second; });
    }

    // The device that answered at address in the last sweep that asked it (the latest seen
    // when several claim it).
    KnownDevice* holderOf(scan::Ipv4 address)
    {
        KnownDevice* holder = nullptr;
        const auto [begin, end] = m_holders.equal_range(address);
        for (auto it = begin; it != end; ++it) {
            if (holder == nullptr || it->second->device.lastSeen > holder->device.lastSeen) {
                holder = it->second;
            }
        }
        return holder;
    }

    // The event of a host that answered at address, the first rule that holds: device is its
    // MAC's device on this network (none: a MAC met for the first time), holder the present
    // device that had the address.
    std::optional<Change> changeAt(scan::Ipv4 address, const Device* device, bool isGateway,
                                   const KnownDevice* holder) const
    {
        if (isGateway && m_before.formerGatewayMac) {
            return Change{EventKind::GatewayChanged, m_before.formerGatewayMac, false};
        }
        // Another MAC held the address and answers nowhere now: the address's MAC changed,
        // whether to one never met or back to one that answered here before it.
        const bool returns =
            device != nullptr && !device->present && device->lastAddress == address;
        if (holder != nullptr && !holder->answered && (device == nullptr || returns)) {
            return Change{EventKind::MacChanged, holder->device.mac, returns};
        }
        if (device != nullptr && !device->present) {
            return Change{EventKind::Back, std::nullopt, false};
        }
        if (device != nullptr && device->lastAddress != address) {
            return Change{EventKind::AddressChanged, scan::ipv4ToText(device->lastAddress), false};
        }
        // A MAC first met where no whole sweep of the network asked before is taken into
        // stock, as on the network's first sweep: it may always have been there.
        if (device == nullptr && askedBefore(address)) {
            return Change{EventKind::New, std::nullopt, false};
        }
        return std::nullopt;
    }

    void takeHost(const AnsweringHost& host)
    {
        KnownDevice* holder = holderOf(host.address);
        if (holder != nullptr) {
            const bool same = holder->device.mac == host.mac;
            m_findings.marks.push_back(
                {host.address, same ? AddressStatus::Unchanged : AddressStatus::Changed, host.mac,
                 same ? std::nullopt : std::optional(holder->device.mac), std::nullopt});
        } else if (askedBefore(host.address)) {
            m_findings.marks.push_back(
                {host.address, AddressStatus::New, host.mac, std::nullopt, std::nullopt});
        }

        auto found = m_devices.find(host.mac);
        const bool known = found != m_devices.end();
        const bool isGateway = m_seen.gatewayAddress == host.address;
        const std::optional<Change> change =
            changeAt(host.address, known ? &found->second.device : nullptr, isGateway, holder);
        if (change &&
            (change->kind == EventKind::GatewayChanged || change->kind == EventKind::MacChanged)) {
            const auto [begin, end] = m_holders.equal_range(host.address);
            for (auto it = begin; it != end; ++it) {
                if (it->second->device.mac != host.mac && !it->second->answered) {
                    it->second->displaced = true;
                }
            }
        }

        if (known) {
            Device& device = found->second.device;
            device.lastAddress = host.address;
            device.lastSeen = std::max(m_seen.started, device.lastSeen);
            device.present = true;
            device.vendor = host.vendor ? host.vendor : device.vendor;
            for (auto [mine, given] : {std::pair{&device.names.dns, &host.names.dns},
                                       std::pair{&device.names.mdns, &host.names.mdns},
                                       std::pair{&device.names.netbios, &host.names.netbios}}) {
                if (*given) {
                    *mine = *given;
                }
            }
        } else {
            Device device;
            device.networkId = m_before.networkId;
            device.subnet = m_before.subnet;
            device.mac = host.mac;
            device.lastAddress = host.address;
            device.firstSeen = device.lastSeen = m_seen.started;
            device.vendor = host.vendor;
            device.names = host.names;
            device.locallyAdministered = host.locallyAdministered;
            device.present = true;
            found = m_devices.emplace(host.mac, KnownDevice{std::move(device), true}).first;
        }
        m_answeredAddresses.insert(host.address);
        // A network's first sweep only takes stock.
        if (change && !m_before.firstSweep) {
            m_pending.push_back(
                {change->kind, &found->second, host.address, change->previous, change->returned});
        }
    }

    // Only a whole sweep says who is away, and only within its range.
    void markAbsent()
    {
        for (auto& [address, known] : m_holders) {
            if (address < m_seen.first || address > m_seen.last) {
                continue;
            }
            if (m_answeredAddresses.count(address) == 0 && holderOf(address) == known) {
                m_findings.marks.push_back(
                    {address, AddressStatus::Gone, known->device.mac, std::nullopt, known->device});
            }
            if (known->answered) {
                continue; // it moved: address-changed
            }
            m_findings.nowAbsent.push_back(known->device.mac);
            if (!known->displaced) {
                m_pending.push_back({EventKind::Gone, known, address, std::nullopt});
            }
        }
    }

    // A sweep that is not whole marks nobody away but those whose address another MAC answered.
    void markDisplaced()
    {
        for (auto& [address, known] : m_holders) {
            if (known->displaced) {
                m_findings.nowAbsent.push_back(known->device.mac);
            }
        }
    }

    DeviceEvent eventOf(const Pending& pending) const
    {
        const Device& device = pending.device->device;
        DeviceEvent event;
        event.time = m_seen.started;
        event.networkId = m_before.networkId;
        event.subnet = m_before.subnet;
        event.kind = pending.kind;
        event.mac = device.mac;
        event.address = pending.address;
        event.previous = pending.previous;
        event.returned = pending.returned;
        event.label = device.label;
        event.names = device.names;
        event.vendor = device.vendor;
        return event;
    }

    const NetworkBefore& m_before;
    const SweepSeen& m_seen;
    std::map<std::string, KnownDevice> m_devices;      // by MAC
    std::multimap<scan::Ipv4, KnownDevice*> m_holders; // present devices by their last address
    std::set<scan::Ipv4> m_answeredAddresses;
    std::vector<Pending> m_pending;
    SweepFindings m_findings;
};

} // namespace

std::vector<AnsweringHost> answeringHosts(const SweepRecord& sweep)
{
    // The gateway's answer first: a MAC that answers for several addresses (as a machine
    // that poses as the gateway does) is recorded at the gateway's.
    std::vector<const sweep::SweptHost*> order;
    for (const sweep::SweptHost& swept : sweep.hosts) {
        order.push_back(&swept);
    }
    std::stable_sort(
        order.begin(), order.end(), [&](const sweep::SweptHost* a, const sweep::SweptHost* b) {
            return sweep.gatewayAddress == a->address && sweep.gatewayAddress != b->address;
        });
    std::vector<AnsweringHost> hosts;
    std::set<scan::Ipv4> addresses;
    std::set<scan::MacAddress> macs;
    for (const sweep::SweptHost* swept : order) {
        // One MAC per address and one address per MAC: the first answer counts.
        if (swept->address < sweep.first || swept->address > sweep.last ||
            !addresses.insert(swept->address).second || !macs.insert(swept->mac).second) {
            continue;
        }
        hosts.push_back({swept->address, scan::macToText(swept->mac),
                         scan::isLocallyAdministered(swept->mac), swept->vendor, swept->names});
    }
    std::sort(hosts.begin(), hosts.end(),
              [](const AnsweringHost& a, const AnsweringHost& b) { return a.address < b.address; });
    return hosts;
}

SweepFindings findingsOf(const NetworkBefore& before, const SweepSeen& seen)
{
    return EventRule(before, seen).run();
}

} // namespace trellion::devices
