#pragma once

#include "devices/device_types.h"

#include <cstdint>
#include <string>
#include <vector>

// What the Devices view shows at one moment, read from the store in one go (InventoryReader).
namespace trellion::inventory {

// A device's state against the last sweep of its network.
enum class DeviceState
{
    New,  // answered the last sweep and was first seen in it (never on a network's first sweep)
    Here, // answered the last sweep that asked its address
    Gone, // a whole sweep since asked its address and nobody answered
};

// "New", "Here now", "Gone".
const char* stateText(DeviceState state);

struct Inventory
{
    enum class Status
    {
        Ready,     // the devices are here (maybe none)
        NoStore,   // no sweep has been recorded anywhere yet
        NoNetwork, // the store knows nothing of this machine's network
        Failed,    // the store cannot be read: message says why
    };
    Status status = Status::Ready;
    // For anything but Ready: one sentence, which says how to get further.
    std::string message;
    bool allNetworks = false;
    std::vector<devices::Network> networks;   // those listed
    std::vector<devices::Device> devices;     // as DeviceStore::devices orders them
    std::vector<DeviceState> states;          // one per device
    std::vector<devices::DeviceEvent> events; // newest first
    // Which reading this is; the presence read after it carries the same number.
    std::uint64_t generation = 0;
};

// The state of a device of network (the network it belongs to).
DeviceState stateOf(const devices::Device& device, const devices::Network& network);

// The states of every device, each against its own network.
std::vector<DeviceState> statesOf(const std::vector<devices::Device>& devices,
                                  const std::vector<devices::Network>& networks);

} // namespace trellion::inventory
