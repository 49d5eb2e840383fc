// trellion-scan's own logic without a network: its command line and ranges, the marks against
// a previous sweep, and the shapes of its formats.
#include "cli/scan_compare.h"
#include "cli/scan_formats.h"
#include "cli/scan_json.h"
#include "cli/scan_options.h"
#include "cli/scan_session.h"
#include "cli/store_formats.h"
#include "mac_vendors/mac_vendors.h"
#include "notify/notification_text.h"

#include "scan/foreign_text.h"
#include "scan/mac_address.h"
#include "sweep/sweep_range.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>

using namespace trellion;
using namespace trellion::cli;
using namespace trellion::results;
using namespace trellion::scan;
using namespace trellion::sweep;

namespace {

// A host as the sweep gives it; the list shows dns as its name.
ScanHost host(const std::string& address, const std::string& mac, const std::string& dns = "",
              Role role = Role::None)
{
    ScanHost made;
    made.address = ipv4FromText(address);
    // The result is dereferenced without a check, so a caller must pass a MAC that parseMac can
    // read. The tests below use both - and : as separators and both letter cases.
    made.mac = *scan::parseMac(mac);
    // An empty dns leaves the name unset instead of setting an empty one; the JSON test relies on
    // this to see a null DNS name.
    if (!dns.empty()) {
        made.names.dns = dns;
    }
    made.listName = dns;
    made.role = role;
    return made;
}

// Wraps hosts in a report with a fixed range, path and start time, so formatted output does not
// depend on the clock. The range ends matter when sweeps are compared; a test that needs a
// narrower range changes last afterwards.
ScanReport reportOf(std::vector<ScanHost> hosts)
{
    ScanReport report;
    report.first = ipv4FromText("198.51.100.1");
    report.last = ipv4FromText("198.51.100.254");
    report.path = "raw";
    report.started = "2024-01-01T00:00:00Z";
    report.hosts = std::move(hosts);
    return report;
}

QString marksOf(const ScanReport& report)
{
    QStringList marks;
    for (const ScanHost& h : report.hosts) {
        marks << QString::fromStdString(ipv4ToText(h.address) + "=" +
                                        (h.mark ? markKey(*h.mark) : "none"));
    }
    return marks.join(' ');
}

} // namespace

// Most checks are tables: a slot whose name ends in _data adds rows, and Qt Test then runs the
// slot of the same name once per row. QFETCH finds a value by its column's name and type, so a
// column, its type and the fetch must be changed together. The other slots build reports in memory
// with host() and reportOf() and compare the formatted text or parse it back.
class TestScanCli final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void ranges_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("range"); // "first-last", or the start of the error sentence
        QTest::newRow("/24") << "198.51.100.0/24"
                             << "198.51.100.1-198.51.100.254";
        // The host bits are cleared before the ends are worked out, so .77/24 means the same range
        // as .0/24.
        QTest::newRow("/24 written with a host") << "198.51.100.77/24"
                                                 << "198.51.100.1-198.51.100.254";
        // A /26 holds 64 addresses, here .64 to .127; without the two ends .65 to .126 remain.
        QTest::newRow("/26") << "198.51.100.64/26"
                             << "198.51.100.65-198.51.100.126";
        // A /31 holds just two addresses and a /32 one, so dropping the ends would leave nothing.
        // Both are kept whole: .8 to .9, and .8 alone.
        QTest::newRow("/31") << "198.51.100.8/31"
                             << "198.51.100.8-198.51.100.9";
        QTest::newRow("/32") << "198.51.100.8/32"
                             << "198.51.100.8-198.51.100.8";
        QTest::newRow("a-b") << "198.51.100.10-198.51.100.40"
                             << "198.51.100.10-198.51.100.40";
        QTest::newRow("one address") << "198.51.100.7"
                                     << "198.51.100.7-198.51.100.7";
        QTest::newRow("/23") << "198.51.100.0/23"
                             << "198.51.100.1-198.51.101.254";
        QTest::newRow("/22 written with a host") << "198.18.3.77/22"
                                                 << "198.18.0.1-198.18.3.254";
        QTest::newRow("/16") << "198.18.0.0/16"
                             << "198.18.0.1-198.18.255.254";
        // A /15 would be 131,072 addresses, twice the 65,536 of the widest network accepted.
        QTest::newRow("/15") << "198.18.0.0/15"
                             << "198.18.0.0/15 is wider than a /16";
        QTest::newRow("/0") << "198.18.0.0/0"
                            << "198.18.0.0/0 is wider than a /16";
        QTest::newRow("a-b over two /24s") << "198.51.100.10-198.51.101.5"
                                           << "198.51.100.10-198.51.101.5";
        // Ends written as a-b are kept as they stand, so .0.0 and .255.255 both count. That makes
        // 65,536 addresses, exactly the limit; the next row adds one more and is refused.
        QTest::newRow("a-b of 65,536") << "198.18.0.0-198.18.255.255"
                                       << "198.18.0.0-198.18.255.255";
        QTest::newRow("a-b of 65,537") << "198.18.0.0-198.19.0.0"
                                       << "198.18.0.0-198.19.0.0 is wider than a /16";
        QTest::newRow("a-b across all") << "1.0.0.0-223.255.255.255"
                                        << "1.0.0.0-223.255.255.255 is wider than a /16";
        QTest::newRow("/16 of network zero") << "0.0.1.0/16"
                                             << "0.0.1.0/16 is not a network";
        // Ends in the wrong order are an error; they are not swapped quietly.
        QTest::newRow("end below start") << "198.51.100.40-198.51.100.10"
                                         << "The range 198.51.100.40-198.51.100.10 ends below";
        QTest::newRow("zero address") << "0.0.0.0"
                                      << "0.0.0.0 cannot be swept";
        // The prefix length must be plain digits without a leading zero. An empty one, 2x, 016 and
        // 00 are all unreadable, whereas the single 0 of the /0 row above is read and then refused
        // for its width.
        QTest::newRow("no prefix length") << "198.51.100.0/"
                                          << "'198.51.100.0/' has no valid";
        QTest::newRow("prefix length with letters") << "198.51.100.0/2x"
                                                    << "'198.51.100.0/2x' has no valid";
        QTest::newRow("prefix length with a leading zero") << "198.51.100.0/016"
                                                           << "'198.51.100.0/016' has no valid";
        QTest::newRow("prefix length zero written twice") << "198.51.100.0/00"
                                                          << "'198.51.100.0/00' has no valid";
        QTest::newRow("not an address") << "printer.lan"
                                        << "'printer.lan' is not an IPv4";
        QTest::newRow("three octets") << "198.51.100"
                                      << "'198.51.100' is not an IPv4";
        // The sentence quotes just the half that is wrong, not the whole a-b text.
        QTest::newRow("second address bad") << "198.51.100.1-198.51.100.300"
                                            << "'198.51.100.300' is not an IPv4";
    }
    void ranges()
    {
        QFETCH(QString, text);
        QFETCH(QString, range);
        const auto parsed = parseRange(text.toStdString());
        // parseRange gives either a pair of ends or a UsageError. A row that expects the other
        // outcome fails too, because a range never equals the start of a sentence and a sentence
        // never starts with the expected range.
        if (const auto* pair = std::get_if<std::pair<Ipv4, Ipv4>>(&parsed)) {
            QCOMPARE(
                QString::fromStdString(ipv4ToText(pair->first) + "-" + ipv4ToText(pair->second)),
                range);
        } else {
            const QString message = QString::fromStdString(std::get<UsageError>(parsed).message);
            // Comparing the start alone lets a row leave out the advice that follows. The next
            // check still holds each message to one line that ends in a full stop.
            QVERIFY2(message.startsWith(range), qPrintable(message));
            QVERIFY2(message.endsWith('.') && !message.contains('\n'), qPrintable(message));
        }
    }

    // Without a range: the first usable adapter's network as its mask says.
    void automaticRanges_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QString>("range"); // "first-last", or the start of the sentence
        // This range ends at .255, where a typed /24 ends at .254: it is the adapter's own
        // automatic range, which the test below fills with .1 and .255.
        QTest::newRow("/24") << "198.51.100.20"
                             << "255.255.255.0"
                             << "198.51.100.1-198.51.100.255";
        // The adapter's real network is .16 to .31, yet the range is widened to the /24 around it.
        QTest::newRow("/28: the window's /24") << "198.51.100.20"
                                               << "255.255.255.240"
                                               << "198.51.100.1-198.51.100.255";
        QTest::newRow("unreadable mask: the /24") << "198.51.100.20"
                                                  << "255.0.255.0"
                                                  << "198.51.100.1-198.51.100.255";
        // 101 & 254 is 100, so the /23 starts one /24 below the adapter's own. From here on the
        // range is worked out from the mask and leaves out the network's two ends.
        QTest::newRow("/23") << "198.51.101.20"
                             << "255.255.254.0"
                             << "198.51.100.1-198.51.101.254";
        QTest::newRow("/22: 1,022 addresses") << "198.18.2.9"
                                              << "255.255.252.0"
                                              << "198.18.0.1-198.18.3.254";
        QTest::newRow("/16") << "198.18.200.1"
                             << "255.255.0.0"
                             << "198.18.0.1-198.18.255.254";
        // The whole sentence is checked here because it is built from two calculations: the
        // network refused is the masked address, and the range suggested is the /24 around the
        // adapter's own address, 198.18.200.1.
        QTest::newRow("/15: refused") << "198.18.200.1"
                                      << "255.254.0.0"
                                      << "The network of the first adapter, 198.18.0.0/15, is "
                                         "wider than a /16; give a range to sweep, such as "
                                         "198.18.200.0/24.";
        QTest::newRow("/8: refused") << "10.1.2.3"
                                     << "255.0.0.0"
                                     << "The network of the first adapter, 10.0.0.0/8,";
        // With an empty address the test leaves LocalNetworkInfo as constructed, which stands for
        // a machine without a usable adapter.
        QTest::newRow("no adapter") << ""
                                    << ""
                                    << "No usable network adapter was found";
    }
    void automaticRanges()
    {
        QFETCH(QString, address);
        QFETCH(QString, mask);
        QFETCH(QString, range);
        LocalNetworkInfo local;
        if (!address.isEmpty()) {
            // As discovery fills it from the adapter.
            local.localAddresses = {address.toStdString()};
            const std::string prefix = address.left(address.lastIndexOf('.') + 1).toStdString();
            local.autoRangeStart = prefix + "1";
            local.autoRangeEnd = prefix + "255";
            local.autoRangeMask = mask.toStdString();
        }
        const auto chosen = automaticRange(local);
        // automaticRange gives the two ends or a finished sentence as plain text, unlike
        // parseRange, whose error is a UsageError.
        if (const auto* ends = std::get_if<RangeEnds>(&chosen)) {
            QCOMPARE(
                QString::fromStdString(ipv4ToText(ends->first) + "-" + ipv4ToText(ends->second)),
                range);
            // Whatever the mask says, the chosen range must respect the same upper bound; a row
            // that expected too wide a range would fail here.
            QVERIFY(rangeSize(*ends) <= MostAddresses);
        } else {
            const QString sentence = QString::fromStdString(std::get<std::string>(chosen));
            QVERIFY2(sentence.startsWith(range), qPrintable(sentence));
            QVERIFY2(sentence.endsWith('.') && !sentence.contains('\n'), qPrintable(sentence));
        }
    }

    // A range wider than a /24 must lie inside one adapter's network.
    void onLinkNetworks_data()
    {
        QTest::addColumn<QString>("range");
        QTest::addColumn<QString>("network"); // "name address/bits", or empty for none
        QTest::newRow("the /16") << "198.18.0.0/16"
                                 << "lan2 198.18.0.0/16";
        QTest::newRow("a /22 inside it") << "198.18.4.0/22"
                                         << "lan2 198.18.0.0/16";
        QTest::newRow("a-b inside it") << "198.18.0.7-198.18.9.1"
                                       << "lan2 198.18.0.0/16";
        QTest::newRow("a /23 over the /24 of lan0") << "198.51.100.0/23"
                                                    << "";
        // The start lies inside lan0 and the end outside it, so a check of the first address alone
        // would wrongly accept this row.
        QTest::newRow("a-b leaving lan0's /24") << "198.51.100.200-198.51.101.5"
                                                << "";
        QTest::newRow("the loopback's network") << "127.0.0.0/16"
                                                << "";
        QTest::newRow("nobody's network") << "10.9.0.0/16"
                                          << "";
        QTest::newRow("across the /16's end") << "198.18.255.0-198.19.0.255"
                                              << "";
    }
    void onLinkNetworks()
    {
        QFETCH(QString, range);
        QFETCH(QString, network);
        const auto loopback = platform::AdapterRecord{1, true, "lo", "", "127.0.0.1", "255.0.0.0"};
        const std::vector<platform::AdapterRecord> adapters{
            loopback,
            {2, false, "lan0", "", "198.51.100.20", "255.255.255.0", "198.51.100.1"},
            {3, false, "lan1", "", "203.0.113.5", "255.255.255.0", "203.0.113.1"},
            {4, false, "down", "", "0.0.0.0", "0.0.0.0"},
            {5, false, "lan2", "", "198.18.0.20", "255.255.0.0"},
        };
        const auto parsed = parseRange(range.toStdString());
        // Checked first because std::get throws on the wrong alternative; a mistyped row then
        // fails with a plain message.
        QVERIFY(std::holds_alternative<RangeEnds>(parsed));
        const auto found = networkHolding(std::get<RangeEnds>(parsed), adapters);
        QCOMPARE(found ? QString::fromStdString(found->adapter + " " + ipv4ToText(found->network) +
                                                "/" + std::to_string(found->bits))
                       : QString(),
                 network);
    }

    void commandLines_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("outcome");
        // An outcome lists the command, the first address of the range or "auto", and the format,
        // followed by the settings that differ from their defaults. commandLines() below builds it
        // and fixes the order of the words.
        QTest::newRow("nothing: automatic range, table") << QStringList{} << "scan auto table";
        // Long options are given both as --name=value and as two arguments, and the range comes
        // last. Only the range's first address is printed, so .0/24 appears as .1.
        QTest::newRow("every option")
            << QStringList{"-f",         "json",      "--output=out.json",
                           "--compare",  "prev.json", "--path",
                           "kernel",     "--helper",  "/x/h",
                           "--no-names", "-q",        "198.51.100.0/24"}
            << "scan 198.51.100.1 json out.json prev.json kernel /x/h nonames quiet";
        QTest::newRow("unknown option before help") << QStringList{"--bogus", "-h"} << "usage";
        QTest::newRow("help") << QStringList{"--help"} << "help";
        QTest::newRow("version") << QStringList{"--version"} << "version";
        QTest::newRow("unknown option") << QStringList{"--fast"} << "usage";
        QTest::newRow("unknown format") << QStringList{"--format", "yaml"} << "usage";
        QTest::newRow("unknown path") << QStringList{"--path=packet"} << "usage";
        QTest::newRow("missing value") << QStringList{"--output"} << "usage";
        QTest::newRow("value on a flag") << QStringList{"--quiet=yes"} << "usage";
        QTest::newRow("two ranges") << QStringList{"198.51.100.1", "198.51.100.2"} << "usage";
        QTest::newRow("bad range") << QStringList{"10.0.0.0/8"} << "usage";
        QTest::newRow("not recorded, another store")
            << QStringList{"--no-record", "--store", "/x/s.sqlite"}
            << "scan auto table norecord store=/x/s.sqlite";
        QTest::newRow("devices of every network as json")
            << QStringList{"devices", "--all-networks", "-f", "json"} << "devices auto json all";
        QTest::newRow("devices as a report") << QStringList{"devices", "-f", "html"} << "usage";
        QTest::newRow("devices of a range") << QStringList{"devices", "198.51.100.0/24"} << "usage";
        // Spans are turned into seconds: 1d is 86,400, and 90m in the next row is 5,400.
        QTest::newRow("events since a day")
            << QStringList{"events", "--since", "1d"} << "events auto table since=86400";
        QTest::newRow("events since 90 minutes")
            << QStringList{"events", "--since=90m"} << "events auto table since=5400";
        // A span of zero is refused, although its number and unit can both be read.
        QTest::newRow("events since no time") << QStringList{"events", "--since", "0d"} << "usage";
        QTest::newRow("events since a week ago")
            << QStringList{"events", "--since", "1w"} << "usage";
        QTest::newRow("a label") << QStringList{"label", "02:00:c6:33:64:07", "NAS, cellar"}
                                 << "label auto table mac=02:00:c6:33:64:07 label=NAS, cellar";
        // An empty text is a valid operand and means that the label is to be removed. A text left
        // out altogether is an error, as the next row shows.
        QTest::newRow("a label removed") << QStringList{"label", "02:00:c6:33:64:07", ""}
                                         << "label auto table mac=02:00:c6:33:64:07 label=";
        QTest::newRow("a label without text")
            << QStringList{"label", "02:00:c6:33:64:07"} << "usage";
        // The MAC is carried as typed; its case and separators are not normalised while the
        // command line is parsed.
        QTest::newRow("forget") << QStringList{"forget", "02-00-C6-33-64-07"}
                                << "forget auto table mac=02-00-C6-33-64-07";
        QTest::newRow("forget two") << QStringList{"forget", "a", "b"} << "usage";
        QTest::newRow("watch every 30 s")
            << QStringList{"watch", "--every", "30s", "198.51.100.0/24"}
            << "watch 198.51.100.1 table every=30";
        QTest::newRow("watch without recording") << QStringList{"watch", "--no-record"} << "usage";
        // Once an option has come first, "devices" is no longer taken as a subcommand. It is read
        // as a range and refused.
        QTest::newRow("a subcommand's name as a range") << QStringList{"-q", "devices"} << "usage";
        QTest::newRow("rate") << QStringList{"--rate", "1000", "198.18.0.0/22"}
                              << "scan 198.18.0.1 table rate 1000";
        // Both bounds are inclusive: 10 and 2000 pass, while 9 and 2001 in the rows below do not.
        QTest::newRow("least rate") << QStringList{"--rate=10"} << "scan auto table rate 10";
        QTest::newRow("most rate") << QStringList{"--rate=2000"} << "scan auto table rate 2000";
        QTest::newRow("rate too low") << QStringList{"--rate=9"} << "usage";
        QTest::newRow("rate too high") << QStringList{"--rate=2001"} << "usage";
        QTest::newRow("rate with letters") << QStringList{"--rate=250k"} << "usage";
        QTest::newRow("rate missing") << QStringList{"--rate"} << "usage";
        QTest::newRow("-- ends the options")
            << QStringList{"-q", "--", "198.51.100.7"} << "scan 198.51.100.7 table quiet";
        // After --, "--quiet" is an ordinary operand, so it is tried as a range and fails there,
        // not as an option.
        QTest::newRow("after --, an option's name is a range")
            << QStringList{"--", "--quiet"} << "usage";
        QTest::newRow("after --, a label may begin with -")
            << QStringList{"label", "02:00:c6:33:64:07", "--", "-cellar-"}
            << "label auto table mac=02:00:c6:33:64:07 label=-cellar-";
        // Only the first -- is taken away. The second comes after the options have ended, so it
        // becomes the label's text.
        QTest::newRow("a second -- is an operand")
            << QStringList{"label", "--", "02:00:c6:33:64:07", "--"}
            << "label auto table mac=02:00:c6:33:64:07 label=--";
        // A repeated option: the last one counts.
        QTest::newRow("format twice")
            << QStringList{"-f", "csv", "--format=json"} << "scan auto json";
        QTest::newRow("rate twice")
            << QStringList{"--rate", "100", "--rate=200"} << "scan auto table rate 200";
        QTest::newRow("output twice")
            << QStringList{"-o", "a", "--output", "b"} << "scan auto table b";
        // The last value replaces the earlier one and is not added to it: 2h is 7,200 seconds.
        QTest::newRow("since twice") << QStringList{"events", "--since", "1d", "--since", "2h"}
                                     << "events auto table since=7200";
        QTest::newRow("quiet twice") << QStringList{"-q", "--quiet"} << "scan auto table quiet";
        // html alone is refused for a list, so the format can be judged only after the whole line
        // is read. Checking it at the first -f would break this row.
        QTest::newRow("a list's format: the last one counts")
            << QStringList{"devices", "-f", "html", "-f", "csv"} << "devices auto csv";
        // A value is the next argument, whatever it looks like.
        QTest::newRow("-- as a value") << QStringList{"-o", "--"} << "scan auto table --";
        QTest::newRow("an option's name as a value")
            << QStringList{"--compare", "-q"} << "scan auto table -q";
        // --help and --version ignore an attached value, where other flags such as --quiet refuse
        // one.
        QTest::newRow("help with a value") << QStringList{"--help=x"} << "help";
        QTest::newRow("version with a value") << QStringList{"--version=1"} << "version";
        // Every command reads every option but --no-record with watch, and ignores those it
        // does not use.
        QTest::newRow("forget with a rate")
            << QStringList{"forget", "--rate", "10", "02-00-C6-33-64-07"}
            << "forget auto table mac=02-00-C6-33-64-07 rate 10";
        // Sensor names: a sweep's and a watch's; 64 characters at most, printable ASCII.
        QTest::newRow("a sweep's sensor")
            << QStringList{"--sensor", "lab-north 2", "198.51.100.0/24"}
            << "scan 198.51.100.1 table sensor=lab-north 2";
        // The longest name allowed; the table of refused lines below has the same name with one
        // character more.
        QTest::newRow("a watch's sensor, 64 characters")
            << QStringList{"watch", "--sensor=" + QString(64, 'n')}
            << "watch auto table sensor=" + QString(64, 'n');
        // The command is made of two words. The store's location is kept as text, so a value that
        // itself contains = passes through whole.
        QTest::newRow("store init") << QStringList{"store", "init", "--store", "service=trellion"}
                                    << "store-init auto table store=service=trellion";
        QTest::newRow("store init, quiet")
            << QStringList{"store", "init", "-q"} << "store-init auto table quiet";
    }

    // The sentence of each refused command line, as standard error shows it after
    // "trellion-scan: ".
    void refusedCommandLines_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("sentence");
        // The shared ending of the sentences that point to the help. Sentences that already list
        // the accepted values do not carry it.
        const QString seeHelp = "; see trellion-scan --help.";
        QTest::newRow("unknown option")
            << QStringList{"--fast"} << "Unknown option --fast" + seeHelp;
        // Just the name is quoted: the = and what follows it are cut off.
        QTest::newRow("unknown option with a value")
            << QStringList{"--fast=1"} << "Unknown option --fast" + seeHelp;
        // Short options have no = form, so the argument is not split and appears whole in the
        // sentence, unlike --fast=1 above.
        QTest::newRow("a short option with =")
            << QStringList{"-f=json"} << "Unknown option -f=json" + seeHelp;
        QTest::newRow("unknown option before help")
            << QStringList{"--bogus", "-h"} << "Unknown option --bogus" + seeHelp;
        QTest::newRow("missing value")
            << QStringList{"--output"} << "The option --output needs a value" + seeHelp;
        QTest::newRow("missing value, short")
            << QStringList{"-q", "-f"} << "The option -f needs a value" + seeHelp;
        // For --store and --helper an empty value counts as a missing one, whether it comes after
        // = or as an argument of its own.
        QTest::newRow("empty store")
            << QStringList{"--store="} << "The option --store needs a value" + seeHelp;
        QTest::newRow("empty helper")
            << QStringList{"--helper", ""} << "The option --helper needs a value" + seeHelp;
        // An empty format is not treated as missing: it reaches the check of format names, which
        // quotes it as ''.
        QTest::newRow("empty format")
            << QStringList{"--format="}
            << "'' is not an output format; use table, csv, json, html, txt or xml.";
        // -f takes the next argument even if it looks like an option, so -q is judged as a format
        // and is not reported as a missing value.
        QTest::newRow("an option's name as a format")
            << QStringList{"-f", "-q"}
            << "'-q' is not an output format; use table, csv, json, html, txt or xml.";
        QTest::newRow("value on a flag")
            << QStringList{"--quiet=yes"} << "The option --quiet takes no value" + seeHelp;
        QTest::newRow("empty value on a flag")
            << QStringList{"--no-record="} << "The option --no-record takes no value" + seeHelp;
        QTest::newRow("span in weeks")
            << QStringList{"watch", "--every", "5w"}
            << "'5w' is not a time span for --every; write it like 7d, 12h, 5m or 30s.";
        QTest::newRow("rate too low")
            << QStringList{"--rate=9"}
            << "'9' is not a rate trellion-scan may use; give 10 to 2000 ARP requests a second.";
        QTest::newRow("unknown path") << QStringList{"--path=packet"}
                                      << "'packet' is not an ARP path; use raw, helper or kernel.";
        QTest::newRow("an option watch does not take")
            << QStringList{"watch", "--no-record"}
            << "trellion-scan watch records every sweep; --no-record does not go with it.";
        // The rule about watch and --no-record depends on the whole line and is applied after
        // reading it. Unknown options are found while reading, so --fast wins although it stands
        // last.
        QTest::newRow("an error later on the line comes first")
            << QStringList{"watch", "--no-record", "--fast"} << "Unknown option --fast" + seeHelp;
        QTest::newRow("a list as a report")
            << QStringList{"devices", "-f", "html"}
            << "The devices and events lists are written as table, csv or json.";
        QTest::newRow("a list of a range")
            << QStringList{"events", "198.51.100.0/24"}
            << "The devices and events lists take no range; --all-networks lists every network.";
        // The -- does not start a new count: the operand after it is still the second range, and
        // that is the one quoted.
        QTest::newRow("two ranges")
            << QStringList{"198.51.100.1", "--", "198.51.100.2"}
            << "Only one range can be swept per run; '198.51.100.2' is a second one.";
        // "-5" is not treated as an unknown option. Read as a-b it has an empty first half, which
        // is why the quoted address is ''.
        QTest::newRow("a negative number is a range, read as a-b")
            << QStringList{"-5"}
            << "'' is not an IPv4 address; give a range such as 192.168.1.0/24, "
               "192.168.1.10-192.168.1.40 or one address.";
        QTest::newRow("a label without text")
            << QStringList{"label", "02:00:c6:33:64:07"}
            << "Write the label as: trellion-scan label MAC TEXT (an empty TEXT, '', removes it).";
        // An empty MAC gives the same sentence as a missing text, while an empty text after a real
        // MAC is accepted.
        QTest::newRow("a label of no MAC")
            << QStringList{"label", "", "NAS"}
            << "Write the label as: trellion-scan label MAC TEXT (an empty TEXT, '', removes it).";
        QTest::newRow("forget nothing")
            << QStringList{"forget"} << "Write it as: trellion-scan forget MAC.";
        QTest::newRow("an empty sensor name")
            << QStringList{"--sensor="}
            << "A sensor name cannot be empty; give 1 to 64 letters, digits or punctuation.";
        // One character over the limit; 64 are accepted in the table above.
        QTest::newRow("a sensor name of 65 characters")
            << QStringList{"--sensor", QString(65, 'n')}
            << "The sensor name beginning '" + QString(65, 'n') + "' is longer than 64 characters.";
        // Each pair is a row name and a bad sensor name. The bytes are decoded as UTF-8, so
        // \xc3\xa9 arrives as one accented letter, which is outside ASCII and refused like the
        // control characters.
        for (const auto& [what, bad] :
             {std::pair{"an escape", "north\x1b[2J"}, std::pair{"a tab", "tab\there"},
              std::pair{"an accent", "caf\xc3\xa9"}, std::pair{"a line feed", "new\nline"}}) {
            QTest::addRow("a sensor name with %s", what)
                << QStringList{"watch", "--sensor", QString::fromUtf8(bad)}
                << "A sensor name holds only letters, digits, punctuation and spaces of ASCII "
                   "(no control characters, tabs or accents).";
        }
        // This name breaks two rules, being 74 characters long and holding an escape. The
        // characters must be checked before the length, because the sentence about length quotes
        // the name and would print the escape to the terminal.
        QTest::newRow("a long sensor name with an escape")
            << QStringList{"--sensor", QString(70, 'n') + "\x1b[2J"}
            << "A sensor name holds only letters, digits, punctuation and spaces of ASCII "
               "(no control characters, tabs or accents).";
        // The space would otherwise be hard to notice, so the sentence puts the name in quotes. A
        // space inside a name is fine, as "lab-north 2" above shows.
        QTest::newRow("a sensor name that begins with a space")
            << QStringList{"--sensor", " north"}
            << "The sensor name ' north' begins or ends with a space.";
        // A sensor is refused where it has no use, unlike --rate, which forget accepts and
        // ignores.
        QTest::newRow("a sensor for a list")
            << QStringList{"devices", "--sensor", "north"}
            << "--sensor names the sensor of a sweep or a watch; the other commands take no "
               "sensor.";
        QTest::newRow("store without init")
            << QStringList{"store"} << "Write it as: trellion-scan store init [--store STORE].";
        QTest::newRow("store with another word")
            << QStringList{"store", "drop"}
            << "Write it as: trellion-scan store init [--store STORE].";
        QTest::newRow("store init with a range")
            << QStringList{"store", "init", "198.51.100.0/24"}
            << "Write it as: trellion-scan store init [--store STORE].";
    }
    // Compares the whole sentence, so a change of wording in the parser needs the same change in
    // the table. commandLines() checks merely that such a line is refused.
    void refusedCommandLines()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, sentence);
        std::vector<std::string> args;
        for (const QString& a : arguments) {
            args.push_back(a.toStdString());
        }
        const ParsedCommandLine parsed = parseCommandLine(args);
        QVERIFY(std::holds_alternative<UsageError>(parsed));
        QCOMPARE(QString::fromStdString(std::get<UsageError>(parsed).message), sentence);
    }
    // Turns a parsed line back into one string of words, so that a row can show its whole meaning
    // and any setting changed by accident appears as an extra word.
    void commandLines()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, outcome);
        std::vector<std::string> args;
        for (const QString& a : arguments) {
            args.push_back(a.toStdString());
        }
        const ParsedCommandLine parsed = parseCommandLine(args);
        QString got;
        if (std::holds_alternative<ShowHelp>(parsed)) {
            got = "help";
        } else if (std::holds_alternative<ShowVersion>(parsed)) {
            got = "version";
        } else if (std::holds_alternative<UsageError>(parsed)) {
            got = "usage";
        } else {
            const ScanOptions& o = std::get<ScanOptions>(parsed);
            // These three arrays are indexed by the enumerators' integer values, so their order
            // must match the enums. An enumerator added in the middle would shift every later
            // name, and one added at the end without its entry here would be read past the array.
            const char* formats[] = {"table", "csv", "json", "html", "txt", "xml"};
            const char* paths[] = {"", "raw", "helper", "kernel"};
            const char* commands[] = {"scan",   "devices", "events",    "label",
                                      "forget", "watch",   "store-init"};
            QStringList words{commands[int(o.command)],
                              o.range ? QString::fromStdString(ipv4ToText(o.range->first))
                                      : QString("auto"),
                              formats[int(o.format)]};
            // The words follow this function's order, not the command line's. In "forget --rate 10
            // MAC" the rate comes first, but the outcome is "mac=... rate 10".
            for (const std::string* text : {&o.outputPath, &o.comparePath}) {
                if (!text->empty()) {
                    words << QString::fromStdString(*text);
                }
            }
            if (o.path != arp::PathChoice::Automatic) {
                words << paths[int(o.path)];
            }
            if (!o.helperPath.empty()) {
                words << QString::fromStdString(o.helperPath);
            }
            if (!o.names) {
                words << "nonames";
            }
            if (o.quiet) {
                words << "quiet";
            }
            if (!o.record) {
                words << "norecord";
            }
            if (!o.storeLocation.empty()) {
                words << "store=" + QString::fromStdString(o.storeLocation);
            }
            if (o.allNetworks) {
                words << "all";
            }
            // Seven days is the default for --since and 300 seconds the default for --every.
            // Defaults are not printed, so a row that gave --since 7d explicitly would look as if
            // it had not.
            if (o.sinceSeconds != 7 * 86400) {
                words << "since=" + QString::number(o.sinceSeconds);
            }
            if (o.everySeconds != 300) {
                words << "every=" + QString::number(o.everySeconds);
            }
            if (!o.mac.empty()) {
                words << "mac=" + QString::fromStdString(o.mac);
            }
            // Decided by the command and not by the text: an empty label means removal and must
            // still appear, as "label=".
            if (o.command == Command::Label) {
                words << "label=" + QString::fromStdString(o.labelText);
            }
            // Zero stands for no rate given. It cannot be mistaken for a real one, since the least
            // accepted rate is 10.
            if (o.rate != 0) {
                words << "rate" << QString::number(o.rate);
            }
            if (!o.sensor.empty()) {
                words << "sensor=" + QString::fromStdString(o.sensor);
            }
            got = words.join(' ');
        }
        // Options are read in order: an error before --help is reported as such.
        QCOMPARE(got, outcome);
    }

    void marksAgainstThePreviousSweep()
    {
        // Before: .1, .5 (gone now), .7 (MAC changes), .9 (same), .200 and 203.0.113.9 (outside
        // this run's range), .6 (already gone then).
        const ScanReport before = reportOf({host("198.51.100.1", "02-00-C6-33-64-01"),
                                            host("198.51.100.5", "02-00-C6-33-64-05", "five.lan"),
                                            host("198.51.100.7", "02-00-C6-33-64-07"),
                                            host("198.51.100.9", "02-00-c6-33-64-09"),
                                            host("198.51.100.200", "02-00-C6-33-64-C8"),
                                            host("203.0.113.9", "02-00-CB-00-71-09")});
        // The earlier sweep goes through the real writer and reader, so this test also shows that
        // readPreviousSweep accepts what formatJson writes.
        std::string json = formatJson(before, "5.0");
        // Adds a host with status "gone" at the end of the list. The search finds the last closing
        // bracket indented by two spaces, so it depends on formatJson's layout. The reader must
        // leave such a host out: otherwise .6 would be reported as gone again in every later
        // comparison.
        json.insert(json.rfind("\n  ]"), ",\n    {\"address\": \"198.51.100.6\", \"mac\": "
                                         "\"02-00-C6-33-64-06\", \"status\": \"gone\"}");
        const auto read = readPreviousSweep(json, "before.json");
        QVERIFY(std::holds_alternative<PreviousSweep>(read));

        ScanReport now = reportOf({host("198.51.100.1", "02-00-C6-33-64-01"),
                                   host("198.51.100.7", "00-00-0C-12-34-56"),
                                   host("198.51.100.9", "02:00:C6:33:64:09"),
                                   host("198.51.100.12", "02-00-C6-33-64-0C")});
        // Narrows the range to .1 to .100. The old .200 is now outside it: it was not looked for,
        // so its absence proves nothing and it must not be marked gone.
        now.last = ipv4FromText("198.51.100.100");
        now.comparedWith = "before.json";
        // Marks the hosts in place and adds the gone ones in address order. The list grows from
        // four to five with .5 at index 1, and the indexes used below refer to this new list.
        markAgainst(now, std::get<PreviousSweep>(read));
        // .9 is unchanged although one sweep wrote its MAC in lower case with dashes and the other
        // in upper case with colons.
        QCOMPARE(marksOf(now), QString("198.51.100.1=unchanged 198.51.100.5=gone "
                                       "198.51.100.7=changed 198.51.100.9=unchanged "
                                       "198.51.100.12=new"));
        // A changed host keeps the old MAC, which the description and the table print after "was".
        QCOMPARE(now.hosts[2].previousMac.value_or(""), std::string("02-00-C6-33-64-07"));
        // Nothing answered at .5 in this run, so its name can come only from the previous sweep.
        QCOMPARE(now.hosts[1].names.dns.value_or(""), std::string("five.lan"));

        // The window's formats carry the marks in the description.
        const std::vector<ReportRow> rows = reportRows(now);
        // An unchanged host gets no description, so the report's rows draw the eye to what
        // differs.
        QCOMPARE(rows[0][3], std::string());
        QCOMPARE(rows[1], (ReportRow{"198.51.100.5", "five.lan", "02-00-C6-33-64-05",
                                     "Gone since the previous sweep"}));
        QCOMPARE(rows[2][3], std::string("MAC address changed since the previous sweep (was "
                                         "02-00-C6-33-64-07)"));
        QCOMPARE(rows[4][3], std::string("New since the previous sweep"));

        // CSV and the table name the mark too.
        QVERIFY(QString::fromStdString(formatCsv(now)).contains(",gone\n"));
        // The table adds the old MAC to the mark, where CSV keeps the bare word in its last
        // column.
        QVERIFY(
            QString::fromStdString(formatTable(now)).contains("changed (was 02-00-C6-33-64-07)"));
    }

    void previousSweepsThatCannotBeRead_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("not JSON") << QByteArray("address,mac\n") << "is not a sweep saved by";
        // Valid JSON with a hosts list is not enough: without the format field it is not accepted
        // as a sweep.
        QTest::newRow("other document") << QByteArray("{\"hosts\": []}") << "is not a sweep";
        // The format name matches but the version does not, and this gets its own sentence so that
        // the user is not told the file is something else.
        QTest::newRow("other version")
            << QByteArray("{\"format\": \"trellion-scan\", \"version\": 2, \"hosts\": []}")
            << "is a sweep in another version";
        // The first host that breaks a rule is named, its text shown safely.
        const auto hosts = [](const QByteArray& entries) -> QByteArray {
            return QByteArray("{\"format\": \"trellion-scan\", \"version\": 1, \"hosts\": [") +
                   entries + "]}";
        };
        // A valid host with a trailing comma, to put before a bad one. Hosts are counted from 1,
        // so the bad entry that follows must be named as host 2.
        const QByteArray good = "{\"address\": \"10.77.0.1\", \"mac\": \"02-00-00-00-00-01\"}, ";
        QTest::newRow("host without MAC")
            << hosts("{\"address\": \"198.51.100.1\"}")
            << "old.json holds a host without a MAC address (host 1).";
        QTest::newRow("host without address")
            << hosts(good + "{\"mac\": \"02-00-00-00-00-02\"}")
            << "old.json holds a host without an address (host 2).";
        // The blank is not trimmed. The quotes in the sentence make it visible.
        QTest::newRow("address with a blank")
            << hosts(good + "{\"address\": \"10.77.0.2 \", \"mac\": \"02-00-00-00-00-02\"}")
            << "holds a host whose address \"10.77.0.2 \" is not four decimal numbers joined "
               "by dots (host 2).";
        // Three numbers, a hexadecimal octet, a leading zero, an octet above 255 and an empty
        // text. Some address parsers accept the first three, reading 010 as octal 8 for instance,
        // so the reader has to be stricter than those.
        for (const char* address : {"10.77.3", "0x0a.77.0.1", "010.77.0.1", "10.77.0.256", ""}) {
            QTest::newRow(address) << hosts(QByteArray("{\"address\": \"") + address +
                                            "\", \"mac\": \"02-00-00-00-00-02\"}")
                                   << QString("host whose address \"%1\" is not four").arg(address);
        }
        // The doubled backslashes leave JSON escapes in the file, which parsing turns into a real
        // line feed, escape and bell. The sentence must write them out as \x0A, \x1B and \x07, so
        // that a terminal does not act on them.
        QTest::newRow("terminal commands in the address")
            << hosts("{\"address\": \"10.77.0.9\\n\\u001b]0;TITLE\\u0007\", \"mac\": "
                     "\"02-00-00-00-00-02\"}")
            << "host whose address \"10.77.0.9\\x0A\\x1B]0;TITLE\\x07\" is not four";
        QTest::newRow("MAC of five bytes")
            << hosts(good + "{\"address\": \"10.77.0.2\", \"mac\": \"02-00-00-00-02\"}")
            << "host whose MAC address \"02-00-00-00-02\" is not six hexadecimal bytes joined by "
               "- or : (host 2).";
        QTest::newRow("MAC not in hexadecimal")
            << hosts("{\"address\": \"10.77.0.2\", \"mac\": \"02-00-00-00-00-0G\"}")
            << "host whose MAC address \"02-00-00-00-00-0G\" is not six";
        // An address of 5,000 digits is quoted as its first 40 and "...", which keeps the sentence
        // readable whatever the file holds.
        QTest::newRow("long entry cut short")
            << hosts(QByteArray("{\"address\": \"") + QByteArray(5000, '1') +
                     "\", \"mac\": \"02-00-00-00-00-02\"}")
            << QString("address \"%1...\" is not four").arg(QString(40, '1'));
        // All three hosts have the same address. The first repeat is reported, hosts 1 and 2, even
        // though the MACs of those two agree.
        QTest::newRow("an address twice")
            << hosts(good + good + "{\"address\": \"10.77.0.1\", \"mac\": \"02-00-00-00-00-02\"}")
            << "old.json lists 10.77.0.1 twice (hosts 1 and 2).";
    }
    void previousSweepsThatCannotBeRead()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, sentence);
        // No file is opened here: the text is passed in directly, and "old.json" is just the name
        // for the sentences to use.
        const auto read = readPreviousSweep(json.toStdString(), "old.json");
        QVERIFY(std::holds_alternative<std::string>(read));
        const QString said = QString::fromStdString(std::get<std::string>(read));
        QVERIFY2(said.contains(sentence), qPrintable(said));
        // Holds for each row, including those whose input has no such characters: no raw escape or
        // bell may come through a sentence.
        QVERIFY(!said.contains(QChar(0x1B)) && !said.contains(QChar(0x07)));
    }

    // The file is read only up to a bound that no sweep comes near.
    void previousSweepFiles()
    {
        // Gives the error sentence, or an empty string when the file was read, so that a
        // comparison shows what was said.
        const auto errorOf = [](const std::string& path) {
            const auto read = loadPreviousSweep(path);
            return std::holds_alternative<std::string>(read)
                       ? QString::fromStdString(std::get<std::string>(read))
                       : QString();
        };
        // /dev/zero has no end, so the reader must stop by counting what it has read. Waiting for
        // the end of the file would never finish.
        QCOMPARE(errorOf("/dev/zero"),
                 QString("The previous sweep /dev/zero holds more than 4 MiB, more than any sweep "
                         "saved by trellion-scan --format json; it is not read."));
        QCOMPARE(errorOf("/nonexistent/old.json"),
                 QString("The previous sweep /nonexistent/old.json cannot be read."));
        // A directory gets the same sentence as a file that does not exist.
        QCOMPARE(errorOf("/"), QString("The previous sweep / cannot be read."));
        QTemporaryDir directory;
        const std::string path = directory.filePath("old.json").toStdString();
        std::string json = formatJson(reportOf({host("198.51.100.1", "02-00-C6-33-64-01")}), "5.0");
        json.resize(json.size() - 1); // without its final line end
        // Pads the sweep to exactly the limit. JSON allows blanks after the document, so the text
        // stays valid and its size alone decides the result. The subtraction is unsigned and needs
        // a sweep smaller than the limit.
        json += std::string(PreviousSweepSizeLimit - json.size(), ' ');
        for (const bool tooLong : {false, true}) {
            // The unnamed stream is destroyed at the end of this statement, which flushes and
            // closes the file before it is read. The second pass overwrites the file with one
            // blank more than the limit and must be refused.
            std::ofstream(path, std::ios::binary) << json << (tooLong ? " " : "");
            const auto read = loadPreviousSweep(path);
            QCOMPARE(std::holds_alternative<PreviousSweep>(read), !tooLong);
        }
    }

    // Addresses and MAC addresses compare as values; the compared file's texts, like the
    // network's, reach no output as terminal commands or bidirectional overrides.
    void comparedFileTextsAreShownSafely()
    {
        // The doubled backslashes put JSON escapes in the text, and the reader turns them into
        // real characters: an escape, a right-to-left override, a C1 control and a bell. The host
        // at .5 is missing from the new sweep, so its texts are carried into the report as those
        // of a gone host.
        const QByteArray file =
            "{\"format\": \"trellion-scan\", \"version\": 1, \"hosts\": ["
            "{\"address\": \"198.51.100.5\", \"mac\": \"02:00:c6:33:64:05\", "
            "\"vendor\": \"\\u001b[31mRed\\u001b[0m\", \"names\": {\"dns\": "
            "\"a\\u202egnp.exe\", \"mdns\": \"x\\u009b2J\", \"netbios\": \"\\u0007BEL\"}},"
            "{\"address\": \"198.51.100.7\", \"mac\": \"02:00:c6:33:64:07\"}]}";
        const auto read = readPreviousSweep(file.toStdString(), "old.json");
        QVERIFY(std::holds_alternative<PreviousSweep>(read));
        ScanReport now = reportOf({host("198.51.100.7", "02-00-C6-33-64-07")});
        now.comparedWith = "old.json";
        markAgainst(now, std::get<PreviousSweep>(read));
        QCOMPARE(marksOf(now), QString("198.51.100.5=gone 198.51.100.7=unchanged"));
        // The file has this MAC in lower case with colons; it is printed in the usual form because
        // the value was kept and not the text.
        QCOMPARE(macToText(now.hosts[0].mac), std::string("02-00-C6-33-64-05"));
        for (const OutputFormat format :
             {OutputFormat::Table, OutputFormat::Csv, OutputFormat::Json, OutputFormat::Text,
              OutputFormat::Html, OutputFormat::Xml}) {
            const QByteArray output = QByteArray::fromStdString(formatOutput(now, format));
            // The raw forms to look for, as bytes: escape, bell, and the UTF-8 encodings of U+009B
            // and U+202E.
            for (const char* raw : {"\x1b", "\x07", "\xc2\x9b", "\xe2\x80\xae"}) {
                QVERIFY2(!output.contains(raw), output.constData());
            }
        }
        QVERIFY(QByteArray::fromStdString(formatTable(now)).contains("a\\u{202E}gnp.exe"));
        const QByteArray csv = QByteArray::fromStdString(formatCsv(now));
        // The host has DNS, mDNS and NetBIOS names; the DNS one is shown, with "dns" as its
        // source. Vendor and name are made visible in the same way as in the table.
        QVERIFY2(csv.contains(",\\x1B[31mRed\\x1B[0m,a\\u{202E}gnp.exe,dns,"), csv.constData());
        // JSON keeps the texts themselves, escaped.
        const QJsonObject gone =
            QJsonDocument::fromJson(QByteArray::fromStdString(formatJson(now, "5.0")))
                .object()
                .value("hosts")
                .toArray()[0]
                .toObject();
        // Parsing undoes the JSON escapes, so the original characters must come back. The visible
        // \x1B form would change the data for a program that reads it.
        QCOMPARE(gone.value("vendor").toString(), QString("\x1b[31mRed\x1b[0m"));
        QCOMPARE(gone.value("names").toObject().value("mdns").toString(),
                 QString::fromUtf8("x\u009b2J"));
    }

    void shownText_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("shown");
        // Printable text beyond ASCII is left as it is; only characters that act or cannot be seen
        // are written out.
        QTest::newRow("plain UTF-8")
            << QByteArray("caf\xc3\xa9 lan") << QByteArray("caf\xc3\xa9 lan");
        QTest::newRow("escape and bell")
            << QByteArray("\x1b]0;T\x07") << QByteArray("\\x1B]0;T\\x07");
        // Line feeds and tabs are replaced as well, so a foreign text cannot start a new line or
        // shift a table's columns.
        QTest::newRow("line end and tab") << QByteArray("a\nb\tc") << QByteArray("a\\x0Ab\\x09c");
        QTest::newRow("DEL") << QByteArray("a\x7f") << QByteArray("a\\x7F");
        // The literal is split because a hexadecimal escape takes as many digits as follow:
        // written together, \x9b2 would be read as one number.
        QTest::newRow("C1 control") << QByteArray("a\xc2\x9b"
                                                  "2J")
                                    << QByteArray("a\\u{009B}2J");
        QTest::newRow("right-to-left override")
            << QByteArray("a\xe2\x80\xaegnp") << QByteArray("a\\u{202E}gnp");
        QTest::newRow("first isolate") << QByteArray("\xe2\x81\xa6") << QByteArray("\\u{2066}");
        // 0xFF cannot occur in UTF-8, and E2 80 is a three-byte sequence without its last byte.
        // Each such byte is shown by itself, and none is dropped.
        QTest::newRow("broken UTF-8")
            << QByteArray("a\xff\xe2\x80") << QByteArray("a\\xFF\\xE2\\x80");
    }
    void shownText()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, shown);
        QCOMPARE(QByteArray::fromStdString(trellion::scan::shownText(text.toStdString())), shown);
    }

    void jsonKeepsEverySourceAndEscapes()
    {
        // The empty third argument leaves the DNS name unset, so the names object must hold null
        // for it while mDNS and NetBIOS are filled.
        ScanHost named = host("198.51.100.7", "02-00-C6-33-64-07", "");
        named.names.mdns = "say \"hi\"\\ caf\u00e9";
        named.names.netbios = "NAS";
        named.vendor = "locally administered";
        ScanHost local = host("198.51.100.20", "02-00-C6-33-64-14", "", Role::Local);
        // The local machine's name comes from ownName and not from a lookup, so its source is
        // given as "local".
        local.ownName = "Labclient";
        const std::string text = formatJson(reportOf({named, local}), "5.0");
        QJsonParseError error{};
        const QJsonDocument document =
            QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        const QJsonArray hosts = document.object().value("hosts").toArray();
        QCOMPARE(hosts.size(), 2);
        const QJsonObject first = hosts[0].toObject();
        QVERIFY(first.value("names").toObject().value("dns").isNull());
        QCOMPARE(first.value("names").toObject().value("mdns").toString(),
                 QString::fromUtf8("say \"hi\"\\ caf\u00e9"));
        // Both mDNS and NetBIOS names are set; the mDNS name is the one chosen.
        QCOMPARE(first.value("name_source").toString(), QString("mdns"));
        // Without a comparison a host has no mark, and the field is present with null instead of
        // being left out.
        QVERIFY(first.value("status").isNull());
        const QJsonObject second = hosts[1].toObject();
        QCOMPARE(second.value("name").toString(), QString("Labclient"));
        QCOMPARE(second.value("name_source").toString(), QString("local"));
        QCOMPARE(second.value("role").toString(), QString("local"));
        QCOMPARE(document.object().value("version").toInt(), JsonFormatVersion);
        // An empty list must be written as [] on the line of its key. Comparing the two positions
        // also shows that everything before the list has the same length with and without hosts.
        QCOMPARE(formatJson(reportOf({}), "5.0").find("\"hosts\": []"), text.find("\"hosts\": ["));
    }

    // The store's texts in a terminal table or an event line: a file may hold anything in any
    // column, so every text cell is shown safely, and no cell is longer than the bound.
    void storeTextsInTheTerminal_data()
    {
        QTest::addColumn<QString>("field");
        // The row's name is also its data: the test puts the bad text into the field with this
        // name.
        for (const char* field : {"mac", "subnet", "previous", "label", "vendor", "name"}) {
            QTest::newRow(field) << QString::fromLatin1(field);
        }
    }
    void storeTextsInTheTerminal()
    {
        QFETCH(QString, field);
        // Holds a command that sets the window title, a bell, a command that clears the screen, a
        // right-to-left override, a right-to-left mark and a line separator. The second text is
        // harmless in its characters but 100,000 of them long, for the bound on a cell.
        const std::string hostile = "\x1b]2;owned\x07\x1b[2J\u202e\u200f\u2028x";
        const std::string huge(100'000, 'W');
        for (const std::string& text : {hostile, huge}) {
            devices::Device device;
            device.subnet = "198.51.100.0/24";
            device.mac = "02-00-C6-33-64-07";
            device.lastAddress = ipv4FromText("198.51.100.7");
            devices::DeviceEvent event;
            event.subnet = device.subnet;
            event.mac = device.mac;
            event.address = device.lastAddress;
            // Set before the helper below runs, because "previous" is dereferenced there to be
            // overwritten.
            event.previous = "02-00-C6-33-64-08";
            // Overwrites a value when the row names its field and leaves it alone otherwise, so
            // each run has one bad field among ordinary ones.
            const auto set = [&](const std::string& name, std::string& value) {
                if (field.toStdString() == name) {
                    value = text;
                }
            };
            set("mac", device.mac);
            set("mac", event.mac);
            set("subnet", device.subnet);
            set("subnet", event.subnet);
            set("previous", *event.previous);
            // These fields have no ordinary value here and are filled just for their own row. A
            // label or name goes into both the device and the event; a vendor is set on the device
            // alone.
            if (field == "label") {
                device.label = text;
                event.label = text;
            } else if (field == "vendor") {
                device.vendor = text;
            } else if (field == "name") {
                device.names.dns = text;
                event.names.dns = text;
            }
            // The last argument asks for every network, which adds the network column; without it
            // a bad subnet would not be printed in the tables and its row would prove little.
            const std::string shown[] = {
                formatDevices({device}, OutputFormat::Table, true),
                formatEvents({event}, OutputFormat::Table, true),
                eventLine(event),
            };
            for (const std::string& out : shown) {
                const QString written = QString::fromStdString(out);
                for (const QChar c : written) {
                    // A line feed is allowed because it separates the rows. One that came from a
                    // field would not be noticed by this check.
                    QVERIFY2(
                        c == '\n' || !isControlCode(c.unicode()),
                        qPrintable(QString::number(c.unicode(), 16) + ": " + written.left(300)));
                }
                // The limit is on a whole line, so it leaves room for several cells while a text
                // of 100,000 characters shown in full fails.
                for (const QString& line : written.split('\n')) {
                    QVERIFY2(line.size() < 1000, qPrintable(line.left(300)));
                }
            }
        }
    }

    // Where the sensor shows: last in CSV and JSON always; in a table with every network, or
    // when the rows of one network come from more than one sensor.
    void sensorsInTheLists_data()
    {
        QTest::addColumn<bool>("allNetworks");
        QTest::addColumn<QStringList>("sensors"); // one per row
        QTest::addColumn<bool>("tableShowsThem");
        QTest::newRow("one network, one sensor") << false << QStringList{"north", "north"} << false;
        QTest::newRow("one network, two sensors") << false << QStringList{"north", "south"} << true;
        // A row without a sensor does not count as a second sensor, so the column stays away.
        QTest::newRow("one network, one sensor and none")
            << false << QStringList{"north", ""} << false;
        // The empty row lies between the two names, so comparing neighbours alone would miss that
        // they differ.
        QTest::newRow("one network, none between two sensors")
            << false << QStringList{"north", "", "south"} << true;
        // With every network the column is shown even if one sensor made all the rows.
        QTest::newRow("every network") << true << QStringList{"north", "north"} << true;
    }
    void sensorsInTheLists()
    {
        QFETCH(bool, allNetworks);
        QFETCH(QStringList, sensors);
        QFETCH(bool, tableShowsThem);
        std::vector<devices::Device> devices;
        std::vector<devices::DeviceEvent> events;
        for (int i = 0; i < sensors.size(); ++i) {
            devices::Device device;
            device.subnet = "198.51.100.0/24";
            // The row number becomes the last hexadecimal digit, which gives each device its own
            // MAC as long as a row of the table has at most ten sensors.
            device.mac = "02-00-C6-33-64-0" + std::to_string(i);
            device.lastAddress = ipv4FromText("198.51.100." + std::to_string(i + 1));
            device.sensor = sensors[i].toStdString();
            devices::DeviceEvent event;
            event.subnet = device.subnet;
            event.mac = device.mac;
            event.address = device.lastAddress;
            event.sensor = device.sensor;
            devices.push_back(device);
            events.push_back(event);
        }
        const QString tables[] = {
            QString::fromStdString(formatDevices(devices, OutputFormat::Table, allNetworks)),
            QString::fromStdString(formatEvents(events, OutputFormat::Table, allNetworks))};
        for (const QString& table : tables) {
            const QStringList lines = table.split('\n', Qt::SkipEmptyParts);
            // Splitting at blanks gives the last header word, so this checks that SENSOR is
            // present or absent and also that it is the last column.
            const QStringList header = lines[0].split(' ', Qt::SkipEmptyParts);
            QCOMPARE(header.contains("NETWORK"), allNetworks);
            QCOMPARE(header.last() == "SENSOR", tableShowsThem);
            // An empty sensor is left out because every line ends with an empty text and the check
            // would say nothing.
            if (tableShowsThem && !sensors[0].isEmpty()) {
                QVERIFY2(lines[1].endsWith(sensors[0]), qPrintable(lines[1]));
            }
        }
        const QString csvs[] = {
            QString::fromStdString(formatDevices(devices, OutputFormat::Csv, allNetworks)),
            QString::fromStdString(formatEvents(events, OutputFormat::Csv, allNetworks))};
        for (const QString& csv : csvs) {
            const QStringList lines = csv.split('\n');
            QVERIFY2(lines[0].endsWith(",sensor"), qPrintable(lines[0]));
            for (int i = 0; i < sensors.size(); ++i) {
                QCOMPARE(lines[i + 1].section(',', -1), sensors[i]);
            }
        }
        const QJsonDocument documents[] = {
            QJsonDocument::fromJson(
                QByteArray::fromStdString(formatDevices(devices, OutputFormat::Json, allNetworks))),
            QJsonDocument::fromJson(
                QByteArray::fromStdString(formatEvents(events, OutputFormat::Json, allNetworks)))};
        const char* keys[] = {"devices", "events"};
        for (int d = 0; d < 2; ++d) {
            const QJsonArray rows = documents[d].object().value(keys[d]).toArray();
            QCOMPARE(rows.size(), sensors.size());
            for (int i = 0; i < sensors.size(); ++i) {
                const QJsonValue sensor = rows[i].toObject().value("sensor");
                // A missing sensor is null in JSON and not an empty string. toString() gives an
                // empty string for null, so the next comparison holds for both kinds of row.
                QCOMPARE(sensor.isNull(), sensors[i].isEmpty());
                QCOMPARE(sensor.toString(), sensors[i]);
            }
        }
    }

    // One list of code points a person must not get unseen, for the terminal and for the
    // desktop's notifications alike.
    void invisibleCodePointsOneList_data()
    {
        QTest::addColumn<uint>("code");
        QTest::addColumn<QString>("shown");
        // Fixes the column types in one place, since each << must match the type its column was
        // declared with.
        const auto row = [](const char* name, uint code, const char* shown) {
            QTest::newRow(name) << code << QString::fromLatin1(shown);
        };
        row("escape", 0x1B, "\\x1B");
        row("C1 CSI", 0x9B, "\\u{009B}");
        row("right-to-left override", 0x202E, "\\u{202E}");
        row("first strong isolate", 0x2068, "\\u{2068}");
        row("left-to-right mark", 0x200E, "\\u{200E}");
        row("right-to-left mark", 0x200F, "\\u{200F}");
        row("Arabic letter mark", 0x061C, "\\u{061C}");
        row("line separator", 0x2028, "\\u{2028}");
        row("paragraph separator", 0x2029, "\\u{2029}");
    }
    void invisibleCodePointsOneList()
    {
        QFETCH(uint, code);
        QFETCH(QString, shown);
        // The code is cut to one UTF-16 unit, so a row can use code points up to U+FFFF; a higher
        // one would need a surrogate pair.
        const QString text =
            QStringLiteral("a") + QString(QChar(char16_t(code))) + QStringLiteral("b");
        QCOMPARE(QString::fromStdString(scan::shownText(text.toStdString())),
                 QStringLiteral("a") + shown + QStringLiteral("b"));
        // A notification gets the replacement character U+FFFD where the terminal gets a
        // written-out code. Summary and body must treat each code point alike.
        const QString replaced = QStringLiteral("a\uFFFDb");
        QCOMPARE(notify::plainSummary(text), replaced);
        QCOMPARE(notify::escapedBody(text), replaced);
    }

    // The help's exit statuses and ranges say what the man page says.
    // What trellion-scan and its watch say of a sweep kept on this machine for a server that
    // cannot be reached, and of kept sweeps recorded first.
    void sentencesOfKeptSweeps_data()
    {
        QTest::addColumn<QString>("problem");
        QTest::addColumn<int>("dropped");
        QTest::addColumn<int>("replayed");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<QString>("recorded"); // empty: none
        // Ends in a full stop, as the store reports it. The kept sentence has to take that stop
        // away and go on with "; this sweep is kept", so both forms are spelled out in the rows.
        const QString unreachable =
            "The device store host=db.example dbname=inventory cannot be reached (could not "
            "translate host name \"db.example\" to address).";
        QTest::newRow("kept")
            << unreachable << 0 << 0
            << "The device store host=db.example dbname=inventory cannot be reached (could not "
               "translate host name \"db.example\" to address); this sweep is kept on this "
               "machine and recorded there later."
            << QString();
        // A dropped sweep adds a second sentence that names the limits on what is kept; with none
        // dropped, as in the row above, it is absent.
        QTest::newRow("kept, the oldest dropped")
            << "The device store host=db.example dbname=inventory did not answer within 10 s." << 1
            << 0
            << "The device store host=db.example dbname=inventory did not answer within 10 s; "
               "this sweep is kept on this machine and recorded there later. The oldest kept "
               "sweep was dropped: this machine keeps at most 2000 sweeps of the last 14 days "
               "for a server."
            << QString();
        // One sweep needs "sweep ... was" and several need "sweeps ... were", hence a row for
        // each.
        QTest::newRow("recorded after one")
            << QString() << 0 << 1 << QString()
            << "1 sweep kept on this machine was recorded in host=db.example dbname=inventory "
               "before this one.";
        QTest::newRow("recorded after three")
            << QString() << 0 << 3 << QString()
            << "3 sweeps kept on this machine were recorded in host=db.example "
               "dbname=inventory before this one.";
    }
    void sentencesOfKeptSweeps()
    {
        QFETCH(QString, problem);
        QFETCH(int, dropped);
        QFETCH(int, replayed);
        QFETCH(QString, kept);
        QFETCH(QString, recorded);
        recording::SweepOutcome outcome;
        outcome.spooled = !kept.isEmpty();
        if (!problem.isEmpty()) {
            outcome.storeProblem = problem.toStdString();
        }
        outcome.spoolDropped = dropped;
        // The entries keep their default values: the sentence needs how many there are, not what
        // they hold.
        outcome.replayed.resize(static_cast<std::size_t>(replayed));
        // keptSentence is asked just for the rows with a kept sweep. replayedSentence is asked for
        // every row and must give nothing when no kept sweep was recorded.
        if (!kept.isEmpty()) {
            QCOMPARE(QString::fromStdString(cli::keptSentence(outcome)), kept);
        }
        const auto said = cli::replayedSentence(outcome, "host=db.example dbname=inventory");
        QCOMPARE(said.has_value(), !recorded.isEmpty());
        if (said) {
            QCOMPARE(QString::fromStdString(*said), recorded);
        }
    }

    void helpAgreesWithTheManPage()
    {
        // The path comes from a macro that the build defines, so the test reads the page from the
        // source of the same build.
        QFile page(QStringLiteral(TRELLION_SCAN_MAN_PAGE));
        QVERIFY(page.open(QIODevice::ReadOnly));
        const QString man = QString::fromUtf8(page.readAll());
        // Takes the text after the heading EXIT STATUS and cuts it at the next .SH, so numbers in
        // bold elsewhere in the page are not counted.
        const QString statuses =
            man.section(QStringLiteral(".SH EXIT STATUS"), 1).section(QStringLiteral(".SH "), 0, 0);
        // With MultilineOption ^ and $ match at each line, so this finds the lines that consist of
        // .B and a number, such as ".B 4".
        static const QRegularExpression status(QStringLiteral("^\\.B (\\d+)$"),
                                               QRegularExpression::MultilineOption);
        // simplified() turns line breaks and indentation into single blanks, so a phrase is found
        // wherever the help wraps its lines.
        const QString help = QString::fromUtf8(helpText()).simplified();
        const QString exit = help.section(QStringLiteral("Exit status:"), 1);
        int found = 0;
        for (const auto& match : status.globalMatch(statuses)) {
            ++found;
            // The number must follow a blank, a comma or the start of the text, so looking for 4
            // does not match inside 14. After it comes "when" or "for", which tells a status from
            // other numbers.
            const QRegularExpression said(QStringLiteral("(^|[ ,])") + match.captured(1) +
                                          QStringLiteral(" (when|for) "));
            QVERIFY2(exit.contains(said), qPrintable(match.captured(1) + ": " + exit));
        }
        // If the page's markup changed and the pattern found nothing, the loop above would pass
        // without checking anything; this makes that a failure.
        QVERIFY(found >= 4);
        // Status 4 in full: a store that cannot be used, no device with label's or forget's
        // MAC, and no adapter to give devices and events the current network.
        const QString storeStatus[] = {
            exit.section(QStringLiteral(" 4 when "), 1).section(QStringLiteral("See "), 0, 0),
            statuses.section(QStringLiteral(".B 4\n"), 1)
                .section(QStringLiteral(".PP"), 0, 0)
                .remove(QLatin1Char('\\')),
        };
        // Both texts were cut to status 4 alone, so a word found elsewhere does not count.
        // Backslashes were taken out of the page's text because its markup writes a dash as \-,
        // which would hide --all-networks.
        for (const QString& said : storeStatus) {
            for (const char* word : {"store", "MAC", "label", "forget", "adapter", "devices",
                                     "events", "--all-networks"}) {
                QVERIFY2(said.contains(QLatin1String(word)), qPrintable(word + (": " + said)));
            }
        }
        // Neither text may say this, and the page is simplified first so that a line break inside
        // the phrase cannot hide it.
        for (const QString& text : {help, man.simplified()}) {
            QVERIFY2(!text.contains(QStringLiteral("needs the raw ARP path")), qPrintable(text));
        }
    }

    void csvAndTableShapes()
    {
        ScanHost odd = host("198.51.100.8", "02-00-C6-33-64-08");
        odd.names.netbios = "NAS";
        // A comma and quotes in one value: the CSV field must be put in quotes and each quote
        // inside it doubled, or the comma would start a new column.
        odd.vendor = "Maker, \"Quoted\" Ltd";
        ScanHost wide = host("198.51.100.10", "00-00-0C-12-34-56", "k\u00fcche.lan");
        const ScanReport report = reportOf({odd, wide});
        // Empty values keep their commas, so each line has seven fields: the first host ends in
        // "netbios,," with no role or status, and the second has nothing between its MAC and its
        // name.
        QCOMPARE(formatCsv(report),
                 std::string("address,mac,vendor,name,name_source,role,status\n"
                             "198.51.100.8,02-00-C6-33-64-08,\"Maker, \"\"Quoted\"\" Ltd\",NAS,"
                             "netbios,,\n"
                             "198.51.100.10,00-00-0C-12-34-56,,k\u00fcche.lan,dns,,\n"));
        // Columns line up by characters, also after a name in UTF-8.
        const QStringList lines = QString::fromStdString(formatTable(report)).split('\n');
        QCOMPARE(lines.size(), 4); // header, two hosts, the final line end
        QCOMPARE(lines[0].indexOf("NAME"), lines[2].indexOf(QString::fromUtf8("k\u00fcche")));
        QCOMPARE(lines[0].indexOf("FROM"), lines[1].indexOf("netbios"));
        // The report was compared with nothing, so no host has a mark and the table leaves the
        // whole column out.
        QVERIFY(!lines[0].contains("STATUS"));
    }
};

// Runs the tests without creating an application object, which is enough because none of them
// needs an event loop or a window.
QTEST_APPLESS_MAIN(TestScanCli)
#include "test_scan_cli.moc"
