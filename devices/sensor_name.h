#pragma once

#include <optional>
#include <string>
#include <string_view>

// The name of the sensor that made a sweep (sweeps.sensor): which machine, on which network
// segment, recorded it, so that an inventory fed by several sensors says who saw what.
namespace trellion::devices {

// The longest sensor name, in characters (as a host name: HOST_NAME_MAX).
inline constexpr std::size_t SensorNameLimit = 64;

// Why text cannot be a sensor name, as one sentence; nothing when it can. A name is 1 to 64
// printable ASCII characters (letters, digits, punctuation, spaces inside), so that it shows the
// same in a terminal table, CSV, JSON and the journal.
std::optional<std::string> sensorNameProblem(std::string_view text);

// This machine's host name as a sensor name: what the kernel gives, with a character a sensor
// name may not hold as '?', cut at the bound; "" when there is none.
std::string hostSensorName();

} // namespace trellion::devices
