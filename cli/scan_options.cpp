/*
 * Turns the command line's arguments into ScanOptions, or into a request for the help or version
 * text, or a usage error. The command word at the front is settled first, because it decides how
 * operands are read and which options are refused. The remaining arguments are looked up in the
 * Options table, whose rows say how a value is taken, which commands accept the option and which
 * function checks and stores it; what is not an option becomes a range or an operand. Rules that
 * need the whole line are checked after the loop. parseRange and parseDuration read single values
 * and keep no state.
 */
#include "cli/scan_options.h"

#include "arp/shared/sweep_schedule.h"
#include "devices/sensor_name.h"
#include "sweep/sweep_range.h"

#include <charconv>

namespace trellion::cli {
namespace {

UsageError notAnAddress(std::string_view text)
{
    return {"'" + std::string(text) +
            "' is not an IPv4 address; give a range such as 192.168.1.0/24, "
            "192.168.1.10-192.168.1.40 or one address."};
}

// Starts with a space because the range as typed is put in front of it.
const char* const WiderThanOne =
    " is wider than a /16; trellion-scan sweeps at most 65,536 addresses (one /16) per run.";

// Spellings must match exactly, including case: "txt" is known, while "TXT" and "text" are not.
std::optional<OutputFormat> formatNamed(std::string_view name)
{
    constexpr std::pair<std::string_view, OutputFormat> Formats[] = {
        {"table", OutputFormat::Table}, {"csv", OutputFormat::Csv},  {"json", OutputFormat::Json},
        {"html", OutputFormat::Html},   {"txt", OutputFormat::Text}, {"xml", OutputFormat::Xml},
    };
    for (const auto& [key, format] : Formats) {
        if (name == key) {
            return format;
        }
    }
    return std::nullopt;
}

std::optional<arp::PathChoice> pathNamed(std::string_view name)
{
    if (name == "raw") {
        return arp::PathChoice::Raw;
    }
    if (name == "helper") {
        return arp::PathChoice::Helper;
    }
    if (name == "kernel") {
        return arp::PathChoice::Kernel;
    }
    return std::nullopt;
}

// What reading one option leads to: nothing (the reading goes on) or its end, with the help,
// the version or a usage error.
using Outcome = std::optional<ParsedCommandLine>;

// Checks an option's value and keeps it in the options. `name` is the spelling given, for the
// error sentence; a flag's value is empty.
using Apply = Outcome (*)(std::string_view name, const std::string& value, ScanOptions& options);

// Returning a value ends the reading at this option. An error earlier on the line has therefore
// already been returned, while anything after --help or --version is not looked at.
template <typename Shown> Outcome show(std::string_view, const std::string&, ScanOptions&)
{
    return Shown{};
}

// The field and the value to store are template arguments, so one function serves every flag row.
// --no-names and --no-record store false, the others true.
template <bool ScanOptions::*Field, bool Value>
Outcome setFlag(std::string_view, const std::string&, ScanOptions& options)
{
    options.*Field = Value;
    return std::nullopt;
}

// Stores the text unchecked. The rows that use it are marked ValueUse::NotEmpty, so
// parseCommandLine has refused an empty value before this runs.
template <std::string ScanOptions::*Field>
Outcome keepText(std::string_view, const std::string& value, ScanOptions& options)
{
    options.*Field = value;
    return std::nullopt;
}

// Stores the span in seconds, so "--every 5m" keeps 300. A zero span is refused as well, because
// parseDuration accepts positive counts only.
template <long long ScanOptions::*Field>
Outcome keepSpan(std::string_view name, const std::string& value, ScanOptions& options)
{
    const std::optional<long long> seconds = parseDuration(value);
    if (!seconds) {
        return UsageError{"'" + value + "' is not a time span for " + std::string(name) +
                          "; write it like 7d, 12h, 5m or 30s."};
    }
    options.*Field = *seconds;
    return std::nullopt;
}

Outcome keepSensor(std::string_view, const std::string& value, ScanOptions& options)
{
    // A returned text is the reason for refusing the name and becomes the usage error as it is; no
    // text means the name can be used.
    if (std::optional<std::string> problem = devices::sensorNameProblem(value)) {
        return UsageError{*problem};
    }
    options.sensor = value;
    return std::nullopt;
}

// Accepts every format for every command; the narrower choice of the devices and events lists is
// checked at the end of parseCommandLine.
Outcome keepFormat(std::string_view, const std::string& value, ScanOptions& options)
{
    const std::optional<OutputFormat> format = formatNamed(value);
    if (!format) {
        return UsageError{"'" + value +
                          "' is not an output format; use table, csv, json, html, txt or xml."};
    }
    options.format = *format;
    return std::nullopt;
}

Outcome keepPath(std::string_view, const std::string& value, ScanOptions& options)
{
    const std::optional<arp::PathChoice> path = pathNamed(value);
    if (!path) {
        return UsageError{"'" + value + "' is not an ARP path; use raw, helper or kernel."};
    }
    options.path = *path;
    return std::nullopt;
}

Outcome keepRate(std::string_view, const std::string& value, ScanOptions& options)
{
    int rate = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), rate);
    // The whole value must be digits: from_chars stops at the first character it cannot use, so
    // "250x" is caught by the end test, and a number too large for an int by the error. Both
    // limits are themselves allowed.
    if (error != std::errc() || end != value.data() + value.size() ||
        rate < arp::WideSweepLeastRate || rate > arp::WideSweepMostRate) {
        return UsageError{"'" + value + "' is not a rate trellion-scan may use; give " +
                          std::to_string(arp::WideSweepLeastRate) + " to " +
                          std::to_string(arp::WideSweepMostRate) + " ARP requests a second."};
    }
    options.rate = rate;
    return std::nullopt;
}

const char* const StoreInitUsage = "Write it as: trellion-scan store init [--store STORE].";

// The commands that read an option, one bit per Command.
using Commands = unsigned;

// Uses the enumerator's value as the bit's position, so the value must stay below the number of
// bits in an unsigned.
constexpr Commands commandBit(Command command)
{
    return 1U << static_cast<unsigned>(command);
}

// Kept by hand: a new Command must be added here too. Otherwise the rows using this mask would
// refuse their options for it, and with an empty sentence, since those rows carry no refusal text.
constexpr Commands EveryCommand = commandBit(Command::Sweep) | commandBit(Command::Devices) |
                                  commandBit(Command::Events) | commandBit(Command::Label) |
                                  commandBit(Command::Forget) | commandBit(Command::Watch) |
                                  commandBit(Command::StoreInit);

// How parseCommandLine finds an option's value. The '=' form exists for names starting with "--"
// only: "--format=csv" is split, while "-f=csv" is looked up whole and is an unknown option.
enum class ValueUse
{
    None,     // a flag: a value after '=' is refused
    Ignored,  // whatever follows '=' is not looked at
    Any,      // after '=' or the next argument, whatever it looks like
    NotEmpty, // likewise, and not empty
};

// One option as parseCommandLine sees it. A row whose commands leave one out needs a refusal
// sentence, and apply must be set, as it is called without a check.
struct OptionRow
{
    std::string_view shortName; // empty: none
    std::string_view longName;
    ValueUse value;
    Commands commands;
    std::string_view refusal; // the sentence for a command outside `commands`
    Apply apply;
};

// Every command reads every option (and ignores those it has no use for) except where a row
// says otherwise. The last of a repeated option counts.
constexpr OptionRow Options[] = {
    {"-h", "--help", ValueUse::Ignored, EveryCommand, {}, show<ShowHelp>},
    {{}, "--version", ValueUse::Ignored, EveryCommand, {}, show<ShowVersion>},
    {"-q", "--quiet", ValueUse::None, EveryCommand, {}, setFlag<&ScanOptions::quiet, true>},
    {{}, "--no-names", ValueUse::None, EveryCommand, {}, setFlag<&ScanOptions::names, false>},
    {{},
     "--no-record",
     ValueUse::None,
     EveryCommand & ~commandBit(Command::Watch),
     "trellion-scan watch records every sweep; --no-record does not go with it.",
     setFlag<&ScanOptions::record, false>},
    {{},
     "--all-networks",
     ValueUse::None,
     EveryCommand,
     {},
     setFlag<&ScanOptions::allNetworks, true>},
    {{}, "--since", ValueUse::Any, EveryCommand, {}, keepSpan<&ScanOptions::sinceSeconds>},
    {{}, "--every", ValueUse::Any, EveryCommand, {}, keepSpan<&ScanOptions::everySeconds>},
    {{}, "--store", ValueUse::NotEmpty, EveryCommand, {}, keepText<&ScanOptions::storeLocation>},
    {{},
     "--sensor",
     ValueUse::Any,
     commandBit(Command::Sweep) | commandBit(Command::Watch),
     "--sensor names the sensor of a sweep or a watch; the other commands take no sensor.",
     keepSensor},
    {"-f", "--format", ValueUse::Any, EveryCommand, {}, keepFormat},
    {"-o", "--output", ValueUse::NotEmpty, EveryCommand, {}, keepText<&ScanOptions::outputPath>},
    {"-c", "--compare", ValueUse::NotEmpty, EveryCommand, {}, keepText<&ScanOptions::comparePath>},
    {{}, "--helper", ValueUse::NotEmpty, EveryCommand, {}, keepText<&ScanOptions::helperPath>},
    {{}, "--rate", ValueUse::Any, EveryCommand, {}, keepRate},
    {{}, "--path", ValueUse::Any, EveryCommand, {}, keepPath},
};

const OptionRow* optionNamed(std::string_view name)
{
    for (const OptionRow& row : Options) {
        // The test for an empty short name matters for an empty argument, as in "label MAC ''".
        // Without it, "" would equal the missing short name of --version and show the version
        // instead of reaching the operands. The returned row belongs to the constant table and
        // stays valid for the whole run.
        if (name == row.longName || (!row.shortName.empty() && name == row.shortName)) {
            return &row;
        }
    }
    return nullptr;
}

// "-x" or "--x" is an option, "-" and "-5" are not: a range or an operand.
bool looksLikeOption(std::string_view text)
{
    return text.size() > 1 && text[0] == '-' && !(text[1] >= '0' && text[1] <= '9');
}

} // namespace

// Reads a prefix, a first-last pair or one address, tried in that order, and returns both ends,
// which belong to the range. A single address comes back as a range with two equal ends. Each
// error quotes the part that could not be read.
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
        // Must come before the shift below. The help text gives /16 as the widest prefix, which
        // shifts by 16 bits, whereas a /0 would shift by 32, undefined for a 32-bit value.
        if (bits < sweep::WidestPrefixBits) {
            return UsageError{std::string(text) + WiderThanOne};
        }
        const sweep::RangeEnds range = sweep::prefixAddresses(*address, bits);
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
        // Tested before the size, so that rangeSize is given ends in rising order only.
        if (*last < *first) {
            return UsageError{"The range " + std::string(text) +
                              " ends below its start; write the lower address first."};
        }
        if (sweep::rangeSize({*first, *last}) > sweep::MostAddresses) {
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

// Reads a count with an optional unit letter and returns seconds: "7d" is 7 * 86400 = 604800, and
// a plain "90" is 90. Nothing is returned for a malformed, zero, negative or overlong span.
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
            // Zero marks a last character that is no unit letter. It then stays in the text and
            // the unit goes back to seconds, so "90" parses whole while "5x" fails because the
            // parse stops at the x.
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
    // The limit of 100 years of 365 days is divided by the unit, so the count is checked before it
    // is multiplied and the product cannot overflow: 36500d passes, 36501d does not. The empty
    // test catches a unit letter on its own, such as "d".
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || count <= 0 ||
        count > 100LL * 365 * 86400 / unit) {
        return std::nullopt;
    }
    return count * unit;
}

// Expects the arguments without the program's name, since the first one may be a command word. An
// error inside the loop is returned at once, so the first one on the line is reported; refused
// options and rules about the whole line follow after it.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments)
{
    ScanOptions options;
    bool rangeGiven = false;
    std::size_t start = 0;
    constexpr std::pair<std::string_view, Command> CommandWords[] = {
        {"devices", Command::Devices}, {"events", Command::Events}, {"label", Command::Label},
        {"forget", Command::Forget},   {"watch", Command::Watch},
    };
    // A command word counts only in first place. In "-q devices" the second word goes to
    // parseRange, which refuses it as no address. Without a command word, options keeps its
    // default command and reading starts at the first argument.
    if (!arguments.empty()) {
        for (const auto& [word, command] : CommandWords) {
            if (arguments[0] == word) {
                options.command = command;
                start = 1;
            }
        }
        // The one command made of two words, so both are checked here and reading starts at the
        // third argument.
        if (arguments[0] == "store") {
            if (arguments.size() < 2 || arguments[1] != "init") {
                return UsageError{StoreInitUsage};
            }
            options.command = Command::StoreInit;
            start = 2;
        }
    }
    std::vector<std::string> operands; // label and forget: MAC [TEXT]
    bool optionsEnded = false;         // after "--" every argument is a range or an operand
    // An option the command does not take is said once the whole line has been read, so that
    // an error later on the line, or --help, comes first.
    std::optional<UsageError> refused;
    // Takes an argument that is no option; an empty result means it was accepted. For label and
    // forget it is only collected, to be counted after the loop. Other commands except store init
    // read it as a range, including devices and events, which refuse a range only at the end, so a
    // malformed one is reported first.
    const auto takeOperand = [&](const std::string& text) -> std::optional<UsageError> {
        if (options.command == Command::Label || options.command == Command::Forget) {
            operands.push_back(text);
            return std::nullopt;
        }
        if (options.command == Command::StoreInit) {
            return UsageError{StoreInitUsage};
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
    // Counts by index because an option may take the following argument as its value.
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
            // Splits at the first '=' only, so "--store=service=NAME" gives the value
            // "service=NAME". The name is cut to "--store" for the lookup and for error sentences.
            if (const std::size_t equals = name.find('='); equals != std::string::npos) {
                inlineValue = name.substr(equals + 1);
                name.resize(equals);
            }
        }
        const OptionRow* row = optionNamed(name);
        if (!row) {
            // Asked only after the table has no match. A label text such as "-old" therefore
            // counts as an unknown option unless "--" stands before it, while "-" and "-5" go on
            // as operands.
            if (looksLikeOption(name)) {
                return UsageError{"Unknown option " + name + "; see trellion-scan --help."};
            }
            if (auto error = takeOperand(name)) {
                return *error;
            }
            continue;
        }
        const auto misused = [&name](const char* how) {
            return UsageError{"The option " + name + how + "; see trellion-scan --help."};
        };
        std::string value;
        if (row->value == ValueUse::None && inlineValue) {
            return misused(" takes no value");
        }
        if (row->value == ValueUse::Any || row->value == ValueUse::NotEmpty) {
            if (inlineValue) {
                value = *inlineValue;
            } else if (i + 1 < arguments.size()) {
                // Moving the index on keeps the value from being read again as an argument. In "-o
                // --" the "--" is the file's name and does not end the options.
                value = arguments[++i];
            } else {
                return misused(" needs a value");
            }
            // Covers both ways of giving a value, so "--store=" is refused like an empty next
            // argument. For ValueUse::Any an empty value goes on to the row's own check.
            if (row->value == ValueUse::NotEmpty && value.empty()) {
                return misused(" needs a value");
            }
        }
        // Runs before the command is checked, so a bad value is reported ahead of an option that
        // does not fit the command. What a refused option has stored does no harm, since options
        // is not returned then.
        if (Outcome outcome = row->apply(name, value, options)) {
            return *outcome;
        }
        // The first refusal is the one kept. For "devices --sensor a" the row's mask holds the
        // bits of Sweep and Watch but not of Devices, so the result is 0 and the row's sentence is
        // stored.
        if ((row->commands & commandBit(options.command)) == 0 && !refused) {
            refused = UsageError{std::string(row->refusal)};
        }
    }
    if (refused) {
        return *refused;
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
    // The MAC must not be empty, but the text may be: an empty text removes the label, so it has
    // to be given and cannot just be left out.
    if (options.command == Command::Label &&
        (operands.size() != 2 || (operands.size() == 2 && operands[0].empty()))) {
        return UsageError{"Write the label as: trellion-scan label MAC TEXT (an empty TEXT, '', "
                          "removes it)."};
    }
    if (options.command == Command::Forget && operands.size() != 1) {
        return UsageError{"Write it as: trellion-scan forget MAC."};
    }
    // Only label and forget collect operands, so for other commands both fields stay as they were.
    // For forget the label text is empty.
    if (!operands.empty()) {
        options.mac = operands[0];
        options.labelText = operands.size() > 1 ? operands[1] : std::string();
    }
    return options;
}

// Returns a constant text that the caller must not free. The limits in it, such as the rates and
// the 65,536 addresses, are typed in and not taken from the constants that parseCommandLine and
// parseRange check, so a change to one needs a change to the other. The same holds for a new row
// in Options.
const char* helpText()
{
    return R"(Usage: trellion-scan [OPTION]... [RANGE]
       trellion-scan devices [--all-networks] [-f FORMAT]
       trellion-scan events [--since 7d] [--all-networks] [-f FORMAT]
       trellion-scan label MAC TEXT
       trellion-scan forget MAC
       trellion-scan watch [--every 5m] [OPTION]... [RANGE]
       trellion-scan store init [--store STORE]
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
  store init           make the device store's tables, or bring them up to date
                       (run it with a role that may create tables; sensors then
                       need only to read and write rows)

  -f, --format FORMAT  table (the default), csv, json, or the window's reports:
                       html, txt, xml
  -o, --output FILE    write to FILE instead of standard output
  -c, --compare FILE   mark each host new, gone, changed (other MAC) or unchanged
                       against a previous sweep saved with --format json (without
                       it, against the last recorded sweep)
      --no-record      leave the device store as it is
      --store STORE    the device store: a file, or a database on a PostgreSQL
                       server as a URI (postgresql://host/db) or connection
                       string (service=NAME); without it TRELLION_STORE, else
                       ~/.local/share/Corvalis/Trellion/devices.sqlite
      --sensor NAME    a sweep, watch: the name its sweeps are recorded with (1 to
                       64 printable ASCII characters); default: the host name
      --all-networks   devices, events: every network, not only this one, with
                       each row's network and sensor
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
the device store could not be used (devices, events, label, forget, watch,
store init) or
holds no device with the MAC given to label or forget, or when no adapter gives
devices and events a current network (without --all-networks).
See trellion-scan(1).
)";
}

} // namespace trellion::cli
