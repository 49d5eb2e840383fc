/*
 * Works out each device's state by comparing its times with those of its network, and gives the
 * words for a state. statesOf finds the network by id and leaves the decision to stateOf.
 */
#include "inventory/inventory.h"

#include <unordered_map>

namespace trellion::inventory {

const char* stateText(DeviceState state)
{
    switch (state) {
    case DeviceState::New:
        return "New";
    case DeviceState::Here:
        return "Here now";
    case DeviceState::Gone:
        return "Gone";
    }
    return "";
}

DeviceState stateOf(const devices::Device& device, const devices::Network& network)
{
    if (!device.present) {
        return DeviceState::Gone;
    }
    // The network's last sweep is when it was last seen; its first sweep only takes stock.
    if (device.firstSeen == network.lastSeen && network.firstSeen != network.lastSeen) {
        // For a network first swept at 100 and last at 500, a present device first seen at 500 is
        // New and one first seen at 100 is Here. Were both network times 500, it would be Here.
        return DeviceState::New;
    }
    return DeviceState::Here;
}

std::vector<DeviceState> statesOf(const std::vector<devices::Device>& devices,
                                  const std::vector<devices::Network>& networks)
{
    std::unordered_map<std::int64_t, const devices::Network*> byId;
    for (const devices::Network& network : networks) {
        byId.emplace(network.id, &network);
    }
    std::vector<DeviceState> states;
    states.reserve(devices.size());
    for (const devices::Device& device : devices) {
        const auto found = byId.find(device.networkId);
        // Without its network there are no times to compare, so New cannot be told. A state is
        // still pushed, because callers match states to devices by position.
        states.push_back(found == byId.end()
                             ? (device.present ? DeviceState::Here : DeviceState::Gone)
                             : stateOf(device, *found->second));
    }
    return states;
}

} // namespace trellion::inventory
