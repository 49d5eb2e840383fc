#pragma once

#include "arp/arp_system.h"
#include "scan/ipv4.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace trellion::cli {

enum class OutputFormat
{
    Table,
    Csv,
    Json,
    Html,
    Text,
    Xml,
};

// What the run does: sweep once (the default), or one of the device store's subcommands.
enum class Command
{
    Sweep,
    Devices,   // list the devices of the current network (or every network)
    Events,    // list the events since a time
    Label,     // give a device a label
    Forget,    // remove a device with its history
    Watch,     // sweep again and again, print and notify each event
    StoreInit, // make the store's schema, or bring it up to date, and say which
};

struct ScanOptions
{
    Command command = Command::Sweep;
    std::optional<std::pair<scan::Ipv4, scan::Ipv4>>
        range; // first and last address; none: automatic
    OutputFormat format = OutputFormat::Table;
    std::string outputPath;  // empty: standard output
    std::string comparePath; // empty: no comparison
    arp::PathChoice path = arp::PathChoice::Automatic;
    std::string helperPath; // empty: where the program finds it
    bool names = true;
    bool quiet = false;
    bool record = true;        // --no-record: keep the device store as it is
    std::string storeLocation; // --store; empty: TRELLION_STORE's, else the user's file
    std::string sensor;        // --sensor; empty: this machine's host name
    bool allNetworks = false;
    long long sinceSeconds = 7 * 86400; // events: how far back
    long long everySeconds = 300;       // watch: from the start of one sweep to the next
    std::string mac;                    // label, forget
    std::string labelText;              // label
    int rate = 0;                       // ARP requests per second of a wide sweep; 0: the default
};

struct ShowHelp
{};
struct ShowVersion
{};
// A usage error, as one sentence for standard error.
struct UsageError
{
    std::string message;
};

using ParsedCommandLine = std::variant<ScanOptions, ShowHelp, ShowVersion, UsageError>;

// The arguments after the program's name.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments);

// A range as typed: "198.51.100.0/24" (a prefix of 16 to 32 bits; its network and broadcast
// addresses are not probed when it has any others), "198.51.100.10-198.51.100.40" (at most
// 65,536 addresses, end not below start) or one address. The message is one sentence. Whether
// an adapter's network holds the range is checked when the sweep starts.
std::variant<std::pair<scan::Ipv4, scan::Ipv4>, UsageError> parseRange(std::string_view text);

// "7d", "12h", "30m", "45s" or a number of seconds; nothing when the text is none of them
// or not above zero.
std::optional<long long> parseDuration(std::string_view text);

// The program's --help text.
const char* helpText();

} // namespace trellion::cli
