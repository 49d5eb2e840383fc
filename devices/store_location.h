#pragma once

#include <string>
#include <string_view>

// Where the device store is: a file, or a database on a PostgreSQL server (docs/devices.md).
namespace trellion::devices {

// What a location's text is, by its form alone.
enum class LocationForm
{
    File,     // a path; "./dbname=x" is the way to a file whose name looks like a keyword
    Uri,      // postgresql://... or postgres://...
    Keywords, // a libpq connection string: "keyword=value ...", e.g. service=NAME
};

LocationForm locationFormOf(std::string_view location);

inline bool isServerLocation(std::string_view location)
{
    return locationFormOf(location) != LocationForm::File;
}

// The variable that names the store when the command line does not.
inline constexpr char StoreVariable[] = "TRELLION_STORE";

// The store's location: the command line's (empty: none given), else TRELLION_STORE's (when
// set and not empty), else the default file (defaultStorePath).
std::string storeLocation(const std::string& commandLine = {});

// Where the store file lives by default: $XDG_DATA_HOME/Corvalis/Trellion/devices.sqlite (by
// default ~/.local/share/Corvalis/Trellion/devices.sqlite).
std::string defaultStorePath();

} // namespace trellion::devices
