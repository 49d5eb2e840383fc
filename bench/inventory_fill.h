#pragma once

#include <string>

namespace trellion::bench {

// A store filled for listing: networks /24s of 198.18.0.0/15, each with devicesEach devices
// (its gateway included) seen over three sweeps, so that the store holds what a year of use
// leaves behind a listing: sightings, names, absent devices, private MACs.
struct InventoryShape
{
    int networks = 400;
    int devicesEach = 250;
    int sweepsEach = 3;
};

// Records the inventory into the store at location; empty, or the store's words when it failed.
std::string fillInventory(const std::string& location, const InventoryShape& shape);

} // namespace trellion::bench
