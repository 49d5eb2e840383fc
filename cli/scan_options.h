#pragma once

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

enum class PathChoice
{
    Automatic, // the best path this process may use: raw, else helper, else kernel
    Raw,
    Helper,
    Kernel,
};

struct ScanOptions
{
    std::optional<std::pair<Ipv4, Ipv4>> range; // first and last address; none: automatic
    OutputFormat format = OutputFormat::Table;
    std::string outputPath;  // empty: standard output
    std::string comparePath; // empty: no comparison
    PathChoice path = PathChoice::Automatic;
    std::string helperPath; // empty: where the program finds it
    bool names = true;
    bool quiet = false;
    int rate = 0; // ARP requests per second of a wide sweep; 0: the default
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
std::variant<std::pair<Ipv4, Ipv4>, UsageError> parseRange(std::string_view text);

// The program's --help text.
const char* helpText();

} // namespace trellion::cli
