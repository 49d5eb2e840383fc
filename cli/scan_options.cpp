#include "cli/scan_options.h"

#include "arp/sweep_schedule.h"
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

std::variant<std::pair<Ipv4, Ipv4>, UsageError> parseRange(std::string_view text)
{
    if (const std::size_t slash = text.find('/'); slash != std::string_view::npos) {
        const std::optional<Ipv4> address = parseIpv4(text.substr(0, slash));
        if (!address) {
            return notAnAddress(text.substr(0, slash));
        }
        const std::string_view bitsText = text.substr(slash + 1);
        int bits = -1;
        const auto [end, error] =
            std::from_chars(bitsText.data(), bitsText.data() + bitsText.size(), bits);
        if (error != std::errc() || end != bitsText.data() + bitsText.size() || bits < 0 ||
            bits > 32 || bitsText.empty()) {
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
        const std::optional<Ipv4> first = parseIpv4(text.substr(0, dash));
        if (!first) {
            return notAnAddress(text.substr(0, dash));
        }
        const std::optional<Ipv4> last = parseIpv4(text.substr(dash + 1));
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
    const std::optional<Ipv4> address = parseIpv4(text);
    if (!address) {
        return notAnAddress(text);
    }
    if (*address == 0) {
        return UsageError{"0.0.0.0 cannot be swept; give a range such as 192.168.1.0/24."};
    }
    return std::pair{*address, *address};
}

ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments)
{
    ScanOptions options;
    bool rangeGiven = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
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
        if (name == "-q" || name == "--quiet" || name == "--no-names") {
            if (auto error = takesNoValue()) {
                return *error;
            }
            if (name == "--no-names") {
                options.names = false;
            } else {
                options.quiet = true;
            }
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
                rate < platform::kWideSweepLeastRate || rate > platform::kWideSweepMostRate) {
                return UsageError{"'" + *text + "' is not a rate trellion-scan may use; give " +
                                  std::to_string(platform::kWideSweepLeastRate) + " to " +
                                  std::to_string(platform::kWideSweepMostRate) +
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
        } else {
            if (rangeGiven) {
                return UsageError{"Only one range can be swept per run; '" + name +
                                  "' is a second one."};
            }
            auto range = parseRange(name);
            if (auto* error = std::get_if<UsageError>(&range)) {
                return *error;
            }
            options.range = std::get<std::pair<Ipv4, Ipv4>>(range);
            rangeGiven = true;
        }
    }
    return options;
}

const char* helpText()
{
    return R"(Usage: trellion-scan [OPTION]... [RANGE]
Lists the hosts of an IPv4 network that answer ARP: address, MAC address, vendor and name.

RANGE is 192.168.1.0/24, 192.168.1.10-192.168.1.40 or one address; a prefix from /16 to
/32, or a range of at most 65,536 addresses inside the network of one adapter. Without it,
the first usable network adapter's network is swept: its /24 when it is a /24 or narrower,
all of it from /16 to /23. A range wider than a /24 needs the raw ARP path (root).

  -f, --format FORMAT  table (the default), csv, json, or the window's reports:
                       html, txt, xml
  -o, --output FILE    write to FILE instead of standard output
  -c, --compare FILE   mark each host new, gone, changed (other MAC) or unchanged
                       against a previous sweep saved with --format json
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
run (no adapter, no route to the range, no right to use the chosen path).
See trellion-scan(1).
)";
}

} // namespace trellion::cli
