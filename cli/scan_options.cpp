#include "cli/scan_options.h"

#include <arpa/inet.h>
#include <charconv>

namespace trellion::cli {
namespace {

std::optional<Ipv4> parseAddress(std::string_view text)
{
    const std::string copy(text);
    in_addr address{};
    if (::inet_pton(AF_INET, copy.c_str(), &address) != 1) {
        return std::nullopt;
    }
    return ntohl(address.s_addr);
}

UsageError notAnAddress(std::string_view text)
{
    return {"'" + std::string(text) +
            "' is not an IPv4 address; give a range such as 192.168.1.0/24, "
            "192.168.1.10-192.168.1.40 or one address."};
}

const char* const WiderThanOne =
    " is wider than one /24; trellion-scan sweeps at most 256 addresses (one /24) per run.";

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
        const std::optional<Ipv4> address = parseAddress(text.substr(0, slash));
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
        if (bits < 24) {
            return UsageError{std::string(text) + WiderThanOne};
        }
        const Ipv4 mask = bits == 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> bits);
        const Ipv4 network = *address & mask;
        const Ipv4 broadcast = network | ~mask;
        if (network == 0) {
            return UsageError{std::string(text) + " is not a network that can be swept."};
        }
        if (bits <= 30) {
            return std::pair{network + 1, broadcast - 1};
        }
        return std::pair{network, broadcast};
    }
    if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
        const std::optional<Ipv4> first = parseAddress(text.substr(0, dash));
        if (!first) {
            return notAnAddress(text.substr(0, dash));
        }
        const std::optional<Ipv4> last = parseAddress(text.substr(dash + 1));
        if (!last) {
            return notAnAddress(text.substr(dash + 1));
        }
        if (*first == 0 || *last == 0) {
            return UsageError{"0.0.0.0 cannot be swept; give a range such as "
                              "192.168.1.10-192.168.1.40."};
        }
        if (!sameSlash24(*first, *last)) {
            return UsageError{std::string(text) + WiderThanOne};
        }
        if (*last < *first) {
            return UsageError{"The range " + std::string(text) +
                              " ends below its start; write the lower address first."};
        }
        return std::pair{*first, *last};
    }
    const std::optional<Ipv4> address = parseAddress(text);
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
Lists the hosts of one IPv4 /24 that answer ARP: address, MAC address, vendor and name.

RANGE is 192.168.1.0/24, 192.168.1.10-192.168.1.40 or one address, at most one /24.
Without it, the /24 of the first usable network adapter is swept.

  -f, --format FORMAT  table (the default), csv, json, or the window's reports:
                       html, txt, xml
  -o, --output FILE    write to FILE instead of standard output
  -c, --compare FILE   mark each host new, gone, changed (other MAC) or unchanged
                       against a previous sweep saved with --format json
      --path PATH      ask by one ARP path only: raw, helper or kernel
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
