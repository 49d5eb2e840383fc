/*
 * Fills a device store with made-up sweeps of many /24 networks, with hosts that come and go. The
 * store is opened once, then each pass over the networks builds one sweep per network in memory
 * and records it. Which hosts answer, and their MACs and names, follows from the device, network
 * and sweep numbers alone, so equal shapes give equal contents. A stop request or a store error
 * ends the filling early and comes back as text.
 */
#include "bench/inventory_fill.h"

#include "bench/stop_request.h"
#include "devices/device_store.h"

#include <algorithm>

namespace trellion::bench {
namespace {

constexpr devices::Time FirstStarted = 1'800'000'000;

// Whether device k (1: the gateway) answers sweep s: a tenth away at the second sweep and back
// at the third but a third of them, a twentieth away at the third, a twenty-fifth at the last.
bool answers(int device, int sweep)
{
    if (device == 1) {
        return true;
    }
    // Sweeps count from 0, where every device answers. Device 10 is away at sweep 1 and back at 2,
    // device 30 misses both, and device 25 is away at sweeps 2 and 3.
    switch (sweep) {
    case 1:
        return device % 10 != 0;
    case 2:
        return device % 30 != 0 && device % 20 != 5;
    case 3:
        return device % 25 != 0;
    default:
        return true;
    }
}

devices::SweepRecord sweepOf(int network, int sweep, const InventoryShape& shape)
{
    const scan::Ipv4 base = 0xC6120000u + (static_cast<scan::Ipv4>(network) << 8);
    devices::SweepRecord record;
    record.started = FirstStarted + sweep * 300;
    record.first = base + 1;
    record.last = base + 254;
    record.path = "raw";
    record.gatewayAddress = base + 1;
    for (int device = 1; device <= std::min(shape.devicesEach, 254); ++device) {
        if (!answers(device, sweep)) {
            continue;
        }
        // A quarter of the devices use a private MAC (phones, laptops).
        const bool universal = device % 4 != 0;
        sweep::SweptHost host;
        host.address = base + static_cast<scan::Ipv4>(device);
        // Network and device together make the MAC unique: device 4 of network 300 (0x012C) gets
        // 02-00-5E-01-2C-04.
        host.mac = {static_cast<std::uint8_t>(universal ? 0x00 : 0x02),
                    0x00,
                    0x5E,
                    static_cast<std::uint8_t>((network >> 8) & 0xFF),
                    static_cast<std::uint8_t>(network & 0xFF),
                    static_cast<std::uint8_t>(device)};
        host.role = device == 1 ? sweep::Role::Gateway : sweep::Role::None;
        host.vendor = universal ? "Example Networks Corporation" : "locally administered";
        const std::string name =
            "host-" + std::to_string(device) + "-net" + std::to_string(network);
        // The divisors overlap so that all mixes occur: device 1 has no name, device 6 has DNS and
        // mDNS, device 42 has all three.
        if (device % 2 == 0) {
            host.names.dns = name + ".example";
        }
        if (device % 3 == 0) {
            host.names.mdns = name + ".local";
        }
        if (device % 7 == 0) {
            host.names.netbios = "HOST" + std::to_string(device);
        }
        record.hosts.push_back(std::move(host));
    }
    return record;
}

} // namespace

std::string fillInventory(const std::string& location, const InventoryShape& shape)
{
    devices::ServerWaits waits;
    waits.stop = &stopRequested;
    auto opened = devices::DeviceStore::open(location, waits);
    if (const auto* error = std::get_if<devices::StoreError>(&opened)) {
        return error->message;
    }
    const auto store = std::get<std::unique_ptr<devices::DeviceStore>>(std::move(opened));
    // Sweeps form the outer loop, so every network gets its first sweep before any gets its
    // second, and the recorded times never go backwards.
    for (int sweep = 0; sweep < shape.sweepsEach; ++sweep) {
        for (int network = 0; network < shape.networks; ++network) {
            if (stopRequested.load()) {
                return "stopped";
            }
            const auto recorded = store->record(sweepOf(network, sweep, shape));
            if (const auto* error = std::get_if<devices::StoreError>(&recorded)) {
                return error->message;
            }
        }
    }
    return {};
}

} // namespace trellion::bench
