#include "cli/scan_options.h"

#include "arp/shared/sweep_schedule.h"
#include "cli/sweep_range.h"

#include <charconv>

namespace trellion::cli {
namespace {

UsageError notAnAddress(std::string_view text)
{
    return {"'" + std::string(text) +
            "' is not an IPv4 address; give a range such as 192.168.1.0/24, "
            "192.168.1.10-192.168.1.40 or one address."};
}

const char* const WiderThanOne =
    " is wider than a /16; trellion-scan sweeps at most 65,536 addresses (one /16) per run.";

std::optional<OutputFormat> formatNamed(std::string_view name)
{
    constexpr std::pair<std::string_view, OutputFormat> formats[] = {
        {"table", OutputFormat::Table}, {"csv", OutputFormat::Csv},  {"json", OutputFormat::Json},
        {"html", OutputFormat::Html},   {"txt", OutputFormat::Text}, {"xml", OutputFormat::Xml},
    };
    for (const auto& [key, format] : formats) {
        if (name == key) {
            return format;
        }
    }
    return std::nullopt;
}

std::optional<PathChoice> pathNamed(std::string_view name)
{
    if (name == "raw") {
        return PathChoice::Raw;
    }
    if (name == "helper") {
        return PathChoice::Helper;
    }
    if (name == "kernel") {
        return PathChoice::Kernel;
    }
    return std::nullopt;
}

} // namespace

std::variant<std::pair<scan::Ipv4, scan::Ipv4>, UsageError> parseRange(std::string_view text)
{
    if (const std::size_t slash = text.find('/'); slash != std::string_view::npos) {
        const std::optional<scan::Ipv4> address = scan::parseIpv4(text.substr(0, slash));
        if (!address) {
            return notAnAddress(text.substr(0, slash));
        }
        const std::string_view bitsText = text.substr(slash + 1);
        int bits = -1;
        const auto [end, error] =
            std::from_chars(bitsText.data(), bitsText.data() + bitsText.size(), bits);
        // "/016" is not "/16": a prefix length is written without leading zeros.
        if (error != std::errc() || end != bitsText.data() + bitsText.size() || bits < 0 ||
            bits > 32 || bitsText.empty() || (bitsText.size() > 1 && bitsText[0] == '0')) {
            return UsageError{"'" + std::string(text) +
                              "' has no valid prefix length; write it like 192.168.1.0/24."};
        }
        if (bits < WidestPrefixBits) {
            return UsageError{std::string(text) + WiderThanOne};
        }
        const RangeEnds range = prefixAddresses(*address, bits);
        if ((*address >> (32 - bits)) == 0) {
            return UsageError{std::string(text) + " is not a network that can be swept."};
        }
        return range;
    }
    if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
        const std::optional<scan::Ipv4> first = scan::parseIpv4(text.substr(0, dash));
        if (!first) {
            return notAnAddress(text.substr(0, dash));
        }
        const std::optional<scan::Ipv4> last = scan::parseIpv4(text.substr(dash + 1));
        if (!last) {
            return notAnAddress(text.substr(dash + 1));
        }
        if (*first == 0 || *last == 0) {
            return UsageError{"0.0.0.0 cannot be swept; give a range such as "
                              "192.168.1.10-192.168.1.40."};
        }
        if (*last < *first) {
            return UsageError{"The range " + std::string(text) +
                              " ends below its start; write the lower address first."};
        }
        if (rangeSize({*first, *last}) > MostAddresses) {
            return UsageError{std::string(text) + WiderThanOne};
        }
        return std::pair{*first, *last};
    }
    const std::optional<scan::Ipv4> address = scan::parseIpv4(text);
    if (!address) {
        return notAnAddress(text);
    }
    if (*address == 0) {
        return UsageError{"0.0.0.0 cannot be swept; give a range such as 192.168.1.0/24."};
    }
    return std::pair{*address, *address};
}

std::optional<long long> parseDuration(std::string_view text)
{
    long long unit = 1;
    if (!text.empty()) {
        switch (text.back()) {
        case 'd':
            unit = 86400;
            break;
        case 'h':
            unit = 3600;
            break;
        case 'm':
            unit = 60;
            break;
        case 's':
            break;
        default:
            unit = 0;
        }
        if (unit != 0) {
            text.remove_suffix(1);
        } else {
            unit = 1;
        }
    }
    long long count = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || count <= 0 ||
        count > 100LL * 365 * 86400 / unit) {
        return std::nullopt;
    }
    return count * unit;
}

ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments)
{
    ScanOptions options;
    bool rangeGiven = false;
    std::size_t start = 0;
    constexpr std::pair<std::string_view, Command> commands[] = {
        {"devices", Command::Devices}, {"events", Command::Events}, {"label", Command::Label},
        {"forget", Command::Forget},   {"watch", Command::Watch},
    };
    if (!arguments.empty()) {
        for (const auto& [word, command] : commands) {
            if (arguments[0] == word) {
                options.command = command;
                start = 1;
            }
        }
    }
    std::vector<std::string> operands; // label and forget: MAC [TEXT]
    bool optionsEnded = false;         // after "--" every argument is a range or an operand
    const auto takeOperand = [&](const std::string& text) -> std::optional<UsageError> {
        if (options.command == Command::Label || options.command == Command::Forget) {
            operands.push_back(text);
            return std::nullopt;
        }
        if (rangeGiven) {
            return UsageError{"Only one range can be swept per run; '" + text +
                              "' is a second one."};
        }
        auto range = parseRange(text);
        if (auto* error = std::get_if<UsageError>(&range)) {
            return *error;
        }
        options.range = std::get<std::pair<scan::Ipv4, scan::Ipv4>>(range);
        rangeGiven = true;
        return std::nullopt;
    };
    for (std::size_t i = start; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        if (optionsEnded) {
            if (auto error = takeOperand(name)) {
                return *error;
            }
            continue;
        }
        if (name == "--") {
            optionsEnded = true;
            continue;
        }
        std::optional<std::string> inlineValue;
        if (name.starts_with("--")) {
            if (const std::size_t equals = name.find('='); equals != std::string::npos) {
                inlineValue = name.substr(equals + 1);
                name.resize(equals);
            }
        }
        const auto value = [&]() -> std::optional<std::string> {
            if (inlineValue) {
                return inlineValue;
            }
            if (i + 1 < arguments.size()) {
                return arguments[++i];
            }
            return std::nullopt;
        };
        const auto needsValue = [&] {
            return UsageError{"The option " + name + " needs a value; see trellion-scan --help."};
        };
        const auto takesNoValue = [&]() -> std::optional<UsageError> {
            if (inlineValue) {
                return UsageError{"The option " + name +
                                  " takes no value; see trellion-scan --help."};
            }
            return std::nullopt;
        };

        if (name == "-h" || name == "--help") {
            return ShowHelp{};
        }
        if (name == "--version") {
            return ShowVersion{};
        }
        if (name == "-q" || name == "--quiet" || name == "--no-names" || name == "--no-record" ||
            name == "--all-networks") {
            if (auto error = takesNoValue()) {
                return *error;
            }
            if (name == "--no-names") {
                options.names = false;
            } else if (name == "--no-record") {
                options.record = false;
            } else if (name == "--all-networks") {
                options.allNetworks = true;
            } else {
                options.quiet = true;
            }
        } else if (name == "--since" || name == "--every") {
            const std::optional<std::string> text = value();
            if (!text) {
                return needsValue();
            }
            const std::optional<long long> seconds = parseDuration(*text);
            if (!seconds) {
                return UsageError{"'" + *text + "' is not a time span for " + name +
                                  "; write it like 7d, 12h, 5m or 30s."};
            }
            (name == "--since" ? options.sinceSeconds : options.everySeconds) = *seconds;
        } else if (name == "--store") {
            const std::optional<std::string> text = value();
            if (!text || text->empty()) {
                return needsValue();
            }
            options.storePath = *text;
        } else if (name == "-f" || name == "--format") {
            const std::optional<std::string> text = value();
            if (!text) {
                return needsValue();
            }
            const std::optional<OutputFormat> format = formatNamed(*text);
            if (!format) {
                return UsageError{"'" + *text +
                                  "' is not an output format; use table, csv, json, html, txt "
                                  "or xml."};
            }
            options.format = *format;
        } else if (name == "-o" || name == "--output" || name == "-c" || name == "--compare" ||
                   name == "--helper") {
            const std::optional<std::string> text = value();
            if (!text || text->empty()) {
                return needsValue();
            }
            (name == "--helper"                   ? options.helperPath
             : name == "-o" || name == "--output" ? options.outputPath
                                                  : options.comparePath) = *text;
        } else if (name == "--rate") {
            const std::optional<std::string> text = value();
            if (!text) {
                return needsValue();
            }
            int rate = 0;
            const auto [end, error] =
                std::from_chars(text->data(), text->data() + text->size(), rate);
            if (error != std::errc() || end != text->data() + text->size() ||
                rate < arp::WideSweepLeastRate || rate > arp::WideSweepMostRate) {
                return UsageError{"'" + *text + "' is not a rate trellion-scan may use; give " +
                                  std::to_string(arp::WideSweepLeastRate) + " to " +
                                  std::to_string(arp::WideSweepMostRate) +
                                  " ARP requests a second."};
            }
            options.rate = rate;
        } else if (name == "--path") {
            const std::optional<std::string> text = value();
            if (!text) {
                return needsValue();
            }
            const std::optional<PathChoice> path = pathNamed(*text);
            if (!path) {
                return UsageError{"'" + *text + "' is not an ARP path; use raw, helper or kernel."};
            }
            options.path = *path;
        } else if (name.size() > 1 && name[0] == '-' && !(name[1] >= '0' && name[1] <= '9')) {
            return UsageError{"Unknown option " + name + "; see trellion-scan --help."};
        } else if (auto error = takeOperand(name)) {
            return *error;
        }
    }
    const bool listing = options.command == Command::Devices || options.command == Command::Events;
    if (listing && options.format != OutputFormat::Table && options.format != OutputFormat::Csv &&
        options.format != OutputFormat::Json) {
        return UsageError{"The devices and events lists are written as table, csv or json."};
    }
    if (listing && rangeGiven) {
        return UsageError{"The devices and events lists take no range; --all-networks lists "
                          "every network."};
    }
    if (options.command == Command::Label &&
        (operands.size() != 2 || (operands.size() == 2 && operands[0].empty()))) {
        return UsageError{"Write the label as: trellion-scan label MAC TEXT (an empty TEXT, '', "
                          "removes it)."};
    }
    if (options.command == Command::Forget && operands.size() != 1) {
        return UsageError{"Write it as: trellion-scan forget MAC."};
    }
    if (!operands.empty()) {
        options.mac = operands[0];
        options.labelText = operands.size() > 1 ? operands[1] : std::string();
    }
    if (options.command == Command::Watch && !options.record) {
        return UsageError{"trellion-scan watch records every sweep; --no-record does not go with "
                          "it."};
    }
    return options;
}

const char* helpText()
{
    return R"(Usage: trellion-scan [OPTION]... [RANGE]
       trellion-scan devices [--all-networks] [-f FORMAT]
       trellion-scan events [--since 7d] [--all-networks] [-f FORMAT]
       trellion-scan label MAC TEXT
       trellion-scan forget MAC
       trellion-scan watch [--every 5m] [OPTION]... [RANGE]
Lists the hosts of an IPv4 network that answer ARP: address, MAC address, vendor and name,
and records the sweep in the device store, which says what is new, back, gone or changed.

RANGE is 192.168.1.0/24, 192.168.1.10-192.168.1.40 or one address; a prefix from /16 to
/32, or a range of at most 65,536 addresses inside the network of one adapter. Without it,
the first usable network adapter's network is swept: its /24 when it is a /24 or narrower,
all of it from /16 to /23. A RANGE after -- may begin with '-'.

  devices              list the devices recorded on this network
  events               list what changed (new, back, gone, address-changed,
                       mac-changed, gateway-changed)
  label MAC TEXT       give a device a name of your own ('' removes it)
  forget MAC           remove a device and its history
  watch                sweep again and again, print each event as one line and
                       show new devices and changed MACs as desktop notifications

  -f, --format FORMAT  table (the default), csv, json, or the window's reports:
                       html, txt, xml
  -o, --output FILE    write to FILE instead of standard output
  -c, --compare FILE   mark each host new, gone, changed (other MAC) or unchanged
                       against a previous sweep saved with --format json (without
                       it, against the last recorded sweep)
      --no-record      leave the device store as it is
      --store FILE     the device store to use instead of
                       ~/.local/share/Corvalis/Trellion/devices.sqlite
      --all-networks   devices, events: every network, not only this one
      --since SPAN     events: since SPAN ago (7d, 12h, 30m, 45s); default 7d
      --every SPAN     watch: from one sweep's start to the next; default 5m
      --path PATH      ask by one ARP path only: raw, helper or kernel
      --rate N         ARP requests a second for a range wider than a /24 (10 to
                       2000; default 250, which a Wi-Fi access point tolerates)
      --helper FILE    the trellion-arp-helper program to use
      --no-names       look up no names (reverse DNS, mDNS, NetBIOS)
  -q, --quiet          no progress and no summary on standard error
  -h, --help           show this help and exit
      --version        show the version and exit

Exit status: 0 when the sweep ran (whether hosts answered or not), 1 when the
output could not be written, 2 for a usage error, 3 when the sweep could not
run (no adapter, no route to the range, no right to use the chosen path), 4 when
the device store could not be used (devices, events, label, forget, watch).
See trellion-scan(1).
)";
}

} // namespace trellion::cli
