// The device store against real SQLite files in a temporary folder and databases on a private
// PostgreSQL server: the events each sweep gives, the marks, what makes a network, labels and
// forgetting, compaction and two recorders at once on both; on SQLite the schema's versions and
// files that are not stores.
#include "devices/device_schema.h"
#include "devices/device_store.h"
#include "devices/sql_dialect.h"
#include "devices/sql_statement.h"
#include "devices/store_backends.h"
#include "devices/store_fixture.h"
#include "devices/sweep_spool.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace trellion;
using namespace trellion::devices;
using namespace trellion::devices::testing;
using namespace trellion::scan;

namespace {

// Seconds since the epoch, and the base the tests add their offsets to. It lies 800 seconds past a
// full UTC hour, so a test that counts hours counts them from Start and not from the clock's
// hours.
constexpr Time Start = 1'700'000'000;

// Gives null when the store does not open, after writing the store's own message to the test log.
// QVERIFY cannot be used here, as it returns from a void test function, so each test that goes on
// to use the store checks the pointer itself.
std::unique_ptr<DeviceStore> openStore(const std::string& path)
{
    auto opened = DeviceStore::open(path);
    if (auto* error = std::get_if<StoreError>(&opened)) {
        qWarning("%s", error->message.c_str());
        return nullptr;
    }
    return std::get<std::unique_ptr<DeviceStore>>(std::move(opened));
}

// Collects what stands after each "=" in the sweep texts, so that eventText can name a MAC by its
// letter. From "1-254: 1=G 7=A" come G and A. Repeats are kept, and "own=5" adds a "5".
QStringList namesIn(const QStringList& sweeps)
{
    QStringList names;
    static const QRegularExpression host(QStringLiteral("=(\\w+)"));
    for (const QString& sweep : sweeps) {
        for (const auto& match : host.globalMatch(sweep)) {
            names << match.captured(1);
        }
    }
    return names;
}

// A file that cannot be opened gives an empty array, while an empty file gives the 32-byte hash of
// no data, so the two stay apart in a comparison. The whole file is read into memory, which is
// fine for the small files here.
QByteArray fileHash(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// lstat looks at the name itself and does not follow a symbolic link, so a link that leads nowhere
// counts as existing too.
bool exists(const std::string& path)
{
    struct stat status
    {};
    return ::lstat(path.c_str(), &status) == 0;
}

// A tmpfs of its own at a folder, for a full disk and a read-only file system; it goes with
// the object. Needs root (the tests skip without it).
class SmallFileSystem final
{
public:
    // The folder must exist before it can be a mount point. The && keeps mount from being run at
    // all without root; a mount that fails with root leaves m_mounted false as well, and the test
    // then skips.
    SmallFileSystem(const QString& folder, const QString& size) : m_folder(folder)
    {
        QDir().mkpath(folder);
        m_mounted = ::geteuid() == 0 &&
                    QProcess::execute(QStringLiteral("mount"),
                                      {QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                       QStringLiteral("-o"), QStringLiteral("size=") + size,
                                       QStringLiteral("tmpfs"), folder}) == 0;
    }
    // The lazy unmount (-l) detaches the folder even if something still holds a file in it, for
    // example when a check failed and the test returned early. The mount has to be gone before the
    // temporary folder around it is removed.
    ~SmallFileSystem()
    {
        if (m_mounted) {
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_folder});
        }
    }
    // A copy would unmount the same folder a second time when it is destroyed.
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return m_mounted; }
    // The kernel refuses to remount read-only while a file there is open for writing, so the
    // caller closes its store first. The size given at the mount stays as it was.
    bool makeReadOnly() const
    {
        return QProcess::execute(QStringLiteral("mount"),
                                 {QStringLiteral("-o"), QStringLiteral("remount,ro"), m_folder}) ==
               0;
    }
    // Writes a file until the file system is full.
    void fill() const
    {
        QFile filler(m_folder + QStringLiteral("/filler"));
        if (filler.open(QIODevice::WriteOnly)) {
            const QByteArray block(4096, 'f');
            // The flush after each block pushes it out of QFile's buffer, so a lack of room shows
            // at once as a failed flush or a short write and ends the loop. The file is left in
            // place to keep the disk full until the unmount.
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        }
    }

private:
    QString m_folder;
    // Set only by a mount that succeeded; the destructor relies on it so as not to unmount
    // something this object did not mount.
    bool m_mounted = false;
};

} // namespace

// Qt Test runs each private slot as a test, once per row that the slot of the same name with _data
// adds. One object, and so one temporary folder, serves the whole run. Tests therefore stay apart
// through path(), which builds the file name from the test and its row, or through a new database
// for a server row.
class TestDeviceStore final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs before each row. Without a usable temporary folder it fails here, and the test function
    // is not entered.
    void init() { QVERIFY(m_dir.isValid()); }

    // Each case on each backend.
    void eventsOfTheLastSweep_data()
    {
        // A sweep is written as its range of last octets and then the hosts that answered, as in
        // "1-254: 1=G 7=A", with words such as "stopped" or "own=5" in front. An event is its
        // kind, address and MAC letter, with the value before after "<". Several events must stand
        // in alphabetical order, since the test sorts what it got before comparing.
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QStringList>("sweeps");
        QTest::addColumn<QString>("events"); // of the last sweep
        QTest::addColumn<int>("networks");
        // Adds the case once for each backend, with the backend in front of the row's name so that
        // a failure says where it happened. The number of networks defaults to one, as most cases
        // stay on one.
        const auto row = [](const char* name, QStringList sweeps, const char* events,
                            int networks = 1) {
            for (const char* backend : Backends) {
                QTest::addRow("%s: %s", backend, name) << QString::fromLatin1(backend) << sweeps
                                                       << QString::fromLatin1(events) << networks;
            }
        };
        // With nothing recorded before there is nothing to compare with, so three unknown devices
        // give no "new".
        row("a network's first sweep only takes stock", {"1-254: 1=G 7=A 8=B"}, "");
        row("new", {"1-254: 1=G 7=A", "1-254: 1=G 7=A 14=N"}, "new@14=N");
        row("gone", {"1-254: 1=G 7=A 13=C", "1-254: 1=G 7=A"}, "gone@13=C");
        row("gone only once", {"1-254: 1=G 7=A 13=C", "1-254: 1=G 7=A", "1-254: 1=G 7=A"}, "");
        row("back", {"1-254: 1=G 7=A 13=C", "1-254: 1=G 7=A", "1-254: 1=G 7=A 13=C"}, "back@13=C");
        // B leaves .8 and appears at .9. That is one event for B, not a "gone" at .8 together with
        // a "new" at .9.
        row("address changed, the old address not gone",
            {"1-254: 1=G 7=A 8=B", "1-254: 1=G 7=A 9=B"}, "address-changed@9=B<8");
        // A moves from .7 into .8, where B was. B answers nowhere in the second sweep, so it is
        // gone from its last address, while .7 gives no event as its device is accounted for.
        row("a known device in a freed address moved, the one before is gone",
            {"1-254: 1=G 7=A 8=B", "1-254: 1=G 8=A"}, "address-changed@8=A<7 gone@8=B");
        // A was already gone after the second sweep, so its return is "back" and not an address
        // change, though it returns at .8 and not at .7. B, which held .8 until then, is the one
        // that is gone.
        row("a known device away comes back at another's address",
            {"1-254: 1=G 7=A 8=B", "1-254: 1=G 8=B", "1-254: 1=G 8=A"}, "back@8=A gone@8=B");
        // The address .12 answers with X where C was. The one event covers both devices: C gets no
        // "gone" and X no "new", although X was never seen before.
        row("mac changed, the old MAC not gone, the new one not new",
            {"1-254: 1=G 7=A 12=C", "1-254: 1=G 7=A 12=X"}, "mac-changed@12=X<C");
        // "again" appears when the MAC now answering had this address before. C held .32 in the
        // first sweep and takes it back from X in the third; in the row above, X takes .12 for the
        // first time and the word is absent.
        row("a MAC back at the address it had is a mac change, neither back nor gone",
            {"1-254: 1=G 7=A 32=C", "1-254: 1=G 7=A 32=X", "1-254: 1=G 7=A 32=C"},
            "mac-changed@32=C<X again");
        row("an address that flip-flops changes every time",
            {"1-254: 1=G 7=A 32=C", "1-254: 1=G 7=A 32=X", "1-254: 1=G 7=A 32=C",
             "1-254: 1=G 7=A 32=X"},
            "mac-changed@32=X<C again");
        // Being replaced at .12 gave C no "gone", yet it counts as away from then on. That is why
        // its answer at .20 one sweep later is "back" and not an address change.
        row("the replaced MAC elsewhere later is back",
            {"1-254: 1=G 7=A 12=C", "1-254: 1=G 7=A 12=X", "1-254: 1=G 7=A 12=X 20=C"},
            "back@20=C");
        // The gateway's MAC changes from G to Z while A, B and D still answer at their addresses.
        // The known devices keep it the same network, and the change at .1 is told as a gateway
        // change alone, without a mac-changed, a new or a gone.
        row("gateway changed", {"1-254: 1=G 7=A 8=B 9=D", "1-254: 1=Z 7=A 8=B 9=D"},
            "gateway-changed@1=Z<G");
        // After the second sweep Z is the gateway to compare with, so a third sweep with Z has
        // nothing to tell.
        row("gateway changed once, then quiet",
            {"1-254: 1=G 7=A 8=B 9=D", "1-254: 1=Z 7=A 8=B 9=D", "1-254: 1=Z 7=A 8=B 9=D"}, "");
        row("the old gateway back is a change again",
            {"1-254: 1=G 7=A 8=B 9=D", "1-254: 1=Z 7=A 8=B 9=D", "1-254: 1=G 7=A 8=B 9=D"},
            "gateway-changed@1=G<Z");
        // Here neither the gateway nor any of the other devices is known, so the sweep opens a
        // second network. As that network's first sweep it only takes stock, and the devices of
        // the first network are not gone.
        row("another gateway and unknown devices: another network",
            {"1-254: 1=G 7=A 8=B 9=D", "1-254: 1=H 7=P 8=Q 9=R"}, "", 2);
        // The gateway G leads back to the first network. It is compared with that network's own
        // last sweep and not with the one recorded just before, so only N is new, and the count
        // stays at two networks.
        row("back in the first network from the second",
            {"1-254: 1=G 7=A 8=B", "1-254: 1=H 7=P 8=Q", "1-254: 1=G 7=A 8=B 9=N"}, "new@9=N", 2);
        // Without an answering gateway the devices decide: three of the four that answer are
        // known. The range starts at 2, so G's address is not asked and G is not reported gone.
        row("gateway silent, most devices known: the same network",
            {"1-254: 1=G 7=A 8=B 9=D", "2-254: 7=A 8=B 9=D 14=N"}, "new@14=N");
        row("gateway silent, devices unknown: another network",
            {"1-254: 1=G 7=A 8=B 9=D", "2-254: 7=P 8=Q 9=R"}, "", 2);
        // C at .13 lies outside 5-9. It was not asked, so its silence says nothing.
        row("a sub-range marks nothing outside it gone", {"1-254: 1=G 7=A 13=C", "5-9: 7=A"}, "");
        // B at .8 lies inside 5-9 and did not answer, so it is gone; G at .1 and C at .13 were not
        // asked and keep their state.
        row("a sub-range marks inside it gone", {"1-254: 1=G 7=A 8=B 13=C", "5-9: 7=A"},
            "gone@8=B");
        // A sweep that was stopped may not have reached .13, so the missing answer is no proof
        // that C went.
        row("a stopped sweep marks nothing gone", {"1-254: 1=G 7=A 13=C", "stopped 1-254: 1=G 7=A"},
            "");
        row("a sweep whose adapter was down marks nothing gone",
            {"own=5 1-254: 1=G 5=S 7=A 13=C", "adapter-down 1-254:"}, "");
        // The sweep with the adapter down left everybody's presence as it was. Had it marked the
        // devices absent without an event, this third sweep would report each of them back.
        row("nor is anybody back when it comes up",
            {"own=5 1-254: 1=G 5=S 7=A 13=C",
             "adapter-down 1-254:", "own=5 1-254: 1=G 5=S 7=A 13=C"},
            "");
        row("nor a sweep that began while it was down",
            {"own=5 1-254: 1=G 5=S 7=A 13=C", "down-at-start 1-254: 1=G 5=S 7=A"}, "");
        row("a sweep whose path failed marks nothing gone",
            {"1-254: 1=G 7=A 13=C", "path-failed 1-254:"}, "");
        // The machine's own address .5 lies in the range and must answer if the sweep worked. It
        // did not, so the silence of G and C is not taken as their absence.
        row("a sweep this machine's own address did not answer marks nothing gone",
            {"own=5 1-254: 1=G 5=S 7=A 13=C", "own=5 1-254: 7=A"}, "");
        row("this machine's own address answered: gone",
            {"own=5 1-254: 1=G 5=S 7=A 13=C", "own=5 1-254: 1=G 5=S 7=A"}, "gone@13=C");
        // The range 20-30 does not hold the own address .5, so its silence proves nothing against
        // the sweep. C at .25 was asked and is gone, even though nobody answered at all.
        row("this machine's own address outside the range is not asked of it",
            {"own=5 1-254: 1=G 5=S 7=A 25=C", "own=5 20-30:"}, "gone@25=C");
        // The first sweep asked only 1-10. The devices at .20 and .40 may have been there all
        // along, so they are taken over without a "new".
        row("an address no whole sweep asked before takes its device into stock",
            {"1-10: 1=G 7=A", "1-254: 1=G 7=A 20=S 40=N"}, "");
        // The stopped sweep names 1-254 but does not count as having asked .40, so N there is
        // still taken into stock. The row below differs only in that its second sweep is whole,
        // and there N is new.
        row("an address only a stopped sweep asked takes its device into stock",
            {"1-10: 1=G 7=A", "stopped 1-254: 1=G 7=A", "1-254: 1=G 7=A 40=N"}, "");
        row("once a whole sweep asked the address, a device met there is new",
            {"1-10: 1=G 7=A", "1-254: 1=G 7=A", "1-254: 1=G 7=A 40=N"}, "new@40=N");
        // An answer is proof even in a stopped sweep; only silence is not. The address .14 had
        // been asked by the whole sweep before, so N is new.
        row("a stopped sweep still finds the new",
            {"1-254: 1=G 7=A", "stopped 1-254: 1=G 7=A 14=N"}, "new@14=N");
        // B moves from .8 to .9, D is missing, C gives way to X and N appears. Each gives one
        // event, and none of them turns into a pair of "new" and "gone".
        row("several at once", {"1-254: 1=G 7=A 8=B 12=C 13=D", "1-254: 1=G 7=A 9=B 12=X 14=N"},
            "address-changed@9=B<8 gone@13=D mac-changed@12=X<C new@14=N");
    }

    // Records the row's sweeps 300 seconds apart into a store of its own and looks only at the
    // events of the last one. The sweeps before it are there to set up what the store knows.
    void eventsOfTheLastSweep()
    {
        QFETCH(QString, backend);
        QFETCH(QStringList, sweeps);
        QFETCH(QString, events);
        QFETCH(int, networks);
        const std::string location = newStore(backend);
        if (location.empty()) {
            QSKIP("the private PostgreSQL server does not run");
        }
        auto store = openStore(location);
        QVERIFY(store);
        RecordedSweep last;
        // The order matters, as each sweep is compared with what the ones before left in the
        // store. Three sweeps start at Start, Start + 300 and Start + 600, and last ends up
        // holding the third.
        for (qsizetype i = 0; i < sweeps.size(); ++i) {
            auto recorded = store->record(sweepFrom(sweeps[i], Start + i * 300));
            QVERIFY(std::holds_alternative<RecordedSweep>(recorded));
            last = std::get<RecordedSweep>(recorded);
        }
        QStringList got;
        for (const DeviceEvent& event : last.events) {
            got << eventText(event, namesIn(sweeps));
        }
        got.sort();
        QCOMPARE(got.join(QLatin1Char(' ')), events);
        // What the sweep handed back is what the store keeps.
        const Time lastStarted = Start + (sweeps.size() - 1) * 300;
        // Asking from the last sweep's start leaves out the events of the earlier sweeps, which
        // lie at least 300 seconds before it. The number of stored events must match the number
        // that record handed back.
        const auto kept =
            std::get<std::vector<DeviceEvent>>(store->events(lastStarted, last.networkId));
        QCOMPARE(kept.size(), last.events.size());
        // A wrong decision about which network a sweep belongs to can leave the last sweep without
        // events, so the count of networks is checked on its own.
        QCOMPARE(std::get<std::vector<Network>>(store->networks()).size(), std::size_t(networks));
    }

    void marksAgainstTheLastSweepThatAskedEachAddress_data() { backendRows(); }
    void marksAgainstTheLastSweepThatAskedEachAddress()
    {
        QFETCH(QString, backend);
        const std::string location = newStore(backend);
        if (location.empty()) {
            QSKIP("the private PostgreSQL server does not run");
        }
        auto store = openStore(location);
        QVERIFY(store);
        // Three ranges give the addresses different histories. Before the last sweep, .13 was last
        // asked by the first sweep, .21 by the second, and .200 by none. So marks taken from the
        // sweep just before alone would miss D at .13.
        QVERIFY(std::holds_alternative<RecordedSweep>(
            store->record(sweepFrom("1-100: 1=G 7=A 12=C 13=D 20=M", Start))));
        QVERIFY(std::holds_alternative<RecordedSweep>(
            store->record(sweepFrom("15-30: 21=M", Start + 300))));
        const auto recorded = std::get<RecordedSweep>(
            store->record(sweepFrom("1-254: 1=G 7=A 12=X 14=N 200=E", Start + 600)));
        QStringList marks;
        for (const AddressMark& mark : recorded.marks) {
            static const char* const keys[] = {"new", "gone", "changed", "unchanged"};
            marks << QString::number(mark.address & 0xFF) + QLatin1Char('=') +
                         QLatin1String(keys[static_cast<int>(mark.status)]);
        }
        // .200 was never asked before: nothing to compare. .20 moved to .21 in the sub-range.
        QCOMPARE(marks.join(QLatin1Char(' ')),
                 QStringLiteral("1=unchanged 7=unchanged 12=changed 13=gone 14=new 21=gone"));
        // The marks come in the order of their addresses, so index 2 is .12, where X took over
        // from C, and index 3 is .13, where D went missing.
        QCOMPARE(recorded.marks[2].previousMac, std::optional(macNamed(QStringLiteral("C"))));
        QVERIFY(recorded.marks[3].goneDevice);
        QCOMPARE(recorded.marks[3].goneDevice->mac, macNamed(QStringLiteral("D")));
    }

    void devicesKeepTheirHistoryAcrossOpenings_data() { backendRows(); }
    void devicesKeepTheirHistoryAcrossOpenings()
    {
        QFETCH(QString, backend);
        const std::string location = newStore(backend);
        if (location.empty()) {
            QSKIP("the private PostgreSQL server does not run");
        }
        {
            // The store lives in a block of its own so that it is closed before the second
            // opening; what is checked afterwards must have come from the file or the database.
            auto store = openStore(location);
            QVERIFY(store);
            // The hosts stand in the order of the text, so hosts[1] is A in both sweeps. The first
            // gives it a DNS name, a NetBIOS name and a vendor, the second only an mDNS name. The
            // merged result shows which values outlive a sweep that did not bring them.
            SweepRecord first = sweepFrom("1-254: 1=G 7=A 8=B", Start);
            first.hosts[1].names.dns = "files.lab.test";
            first.hosts[1].names.netbios = "FILESRV";
            first.hosts[1].vendor = "Example Vendor";
            QVERIFY(std::holds_alternative<RecordedSweep>(store->record(first)));
            SweepRecord second = sweepFrom("1-254: 1=G 9=A", Start + 300);
            second.hosts[1].names.mdns = "files.local";
            QVERIFY(std::holds_alternative<RecordedSweep>(store->record(second)));
            // label answers with the number of devices it changed. The label holds a terminal
            // escape sequence, to show that the store passes such bytes through and leaves it to
            // whoever prints them to deal with them.
            QCOMPARE(
                std::get<int>(store->label(macBytesNamed(QStringLiteral("A")), "Files\x1b[31m")),
                1);
        }
        auto store = openStore(location);
        QVERIFY(store);
        const auto devices = std::get<std::vector<Device>>(store->devices(0));
        QCOMPARE(devices.size(), std::size_t(3));
        // The list is ordered by last address. A answered last at .9 and so stands behind B, which
        // keeps .8 although it is away.
        const Device& a = devices[2]; // by address: .1, .8, .9
        QCOMPARE(a.mac, macNamed(QStringLiteral("A")));
        QCOMPARE(ipv4ToText(a.lastAddress), std::string("198.51.100.9"));
        QCOMPARE(a.firstSeen, Start);
        QCOMPARE(a.lastSeen, Start + 300);
        // The latest name from each source; a sweep without one keeps the one before.
        QCOMPARE(a.names, (names::HostNames{"files.lab.test", "files.local", "FILESRV"}));
        QCOMPARE(a.vendor, std::optional<std::string>("Example Vendor"));
        QCOMPARE(a.label, std::optional<std::string>("Files\x1b[31m")); // stored as given
        QVERIFY(a.present);
        QVERIFY(!devices[1].present); // B went
        QVERIFY(!a.locallyAdministered);
    }

    void forgetRemovesTheDeviceWithItsHistory_data() { backendRows(); }
    void forgetRemovesTheDeviceWithItsHistory()
    {
        QFETCH(QString, backend);
        const std::string location = newStore(backend);
        if (location.empty()) {
            QSKIP("the private PostgreSQL server does not run");
        }
        auto store = openStore(location);
        QVERIFY(store);
        // The start is worked out from the sweeps already stored: the counts 0, 1 and 2 give
        // Start, Start + 300 and Start + 600. N comes in the second sweep and goes in the third,
        // which leaves two events, both about N.
        for (const char* sweep : {"1-254: 1=G 7=A", "1-254: 1=G 7=A 14=N", "1-254: 1=G 7=A"}) {
            QVERIFY(std::holds_alternative<RecordedSweep>(store->record(sweepFrom(
                QString::fromLatin1(sweep),
                Start + countRows(store->connection(), "SELECT COUNT(*) FROM sweeps") * 300))));
        }
        QCOMPARE(std::get<std::vector<DeviceEvent>>(store->events(0, 0)).size(), std::size_t(2));
        // The result is the number of devices forgotten: one here, and zero when the same MAC is
        // asked for again below, which is not an error.
        QCOMPARE(std::get<int>(store->forget(macBytesNamed(QStringLiteral("N")))), 1);
        QCOMPARE(std::get<std::vector<DeviceEvent>>(store->events(0, 0)).size(), std::size_t(0));
        // Before forgetting there were 2 + 3 + 2 sightings. Only N's one sighting in the second
        // sweep goes; the sweep itself and the sightings of G and A stay.
        QCOMPARE(countRows(store->connection(), "SELECT COUNT(*) FROM sightings"), 2 + 2 + 2);
        QCOMPARE(std::get<std::vector<Device>>(store->devices(0)).size(), std::size_t(2));
        QCOMPARE(std::get<int>(store->forget(macBytesNamed(QStringLiteral("N")))), 0);
    }

    void presenceSaysWhichHoursEachDeviceAnswered_data() { backendRows(); }
    void presenceSaysWhichHoursEachDeviceAnswered()
    {
        QFETCH(QString, backend);
        const std::string location = newStore(backend);
        if (location.empty()) {
            QSKIP("the private PostgreSQL server does not run");
        }
        auto store = openStore(location);
        QVERIFY(store);
        // Hours 0..5 from Start: A every whole sweep, B in hours 1 and 4, two sweeps in hour 2
        // (B in neither), a stopped sweep in hour 3 that saw A, nothing in hour 5; another
        // network's sweep in hour 4.
        const std::pair<Time, const char*> sweeps[] = {
            {Start + 60, "1-254: 1=G 7=A"},
            {Start + 3600 + 60, "1-254: 1=G 7=A 8=B"},
            {Start + 2 * 3600 + 10, "1-254: 1=G 7=A"},
            {Start + 2 * 3600 + 1800, "1-254: 1=G 7=A"},
            {Start + 3 * 3600, "stopped 1-254: 7=A"},
            {Start + 4 * 3600 + 3599, "1-254: 1=G 7=A 8=B"},
        };
        // The times touch both ends of an hour: the stopped sweep starts on the first second of
        // hour 3 and the last one on the last second of hour 4, so an hour includes its start and
        // excludes its end.
        for (const auto& [started, text] : sweeps) {
            QVERIFY(std::holds_alternative<RecordedSweep>(
                store->record(sweepFrom(QString::fromLatin1(text), started))));
        }
        // Moves a sweep from 198.51.100.x to 198.51.101.x. The mask clears the third octet and 101
        // is put in its place, while the last octet stays, so C is at 198.51.101.9.
        SweepRecord elsewhere = sweepFrom(QStringLiteral("1-254: 1=H 9=C"), Start + 4 * 3600);
        for (sweep::SweptHost& host : elsewhere.hosts) {
            host.address = (host.address & 0xFFFF00FFu) | (101u << 8); // 198.51.101.x
        }
        // The range and the gateway must move along with the hosts, or the sweep would describe
        // one subnet while its hosts are in another.
        elsewhere.first = (elsewhere.first & 0xFFFF00FFu) | (101u << 8);
        elsewhere.last = (elsewhere.last & 0xFFFF00FFu) | (101u << 8);
        elsewhere.gatewayAddress = (*elsewhere.gatewayAddress & 0xFFFF00FFu) | (101u << 8);
        QVERIFY(std::holds_alternative<RecordedSweep>(store->record(elsewhere)));

        const auto devices = std::get<std::vector<Device>>(store->devices(0));
        // Finds a device's id by its MAC, as the maps in Presence are keyed by id. An unknown name
        // gives -1, and the lookup with at() then throws instead of reading another device's
        // hours.
        const auto idOf = [&](const char* name) {
            for (const Device& device : devices) {
                if (device.mac == macNamed(QString::fromLatin1(name))) {
                    return device.id;
                }
            }
            return std::int64_t(-1);
        };
        const auto hoursText = [](const std::vector<bool>& hours) {
            QString text;
            for (const bool hour : hours) {
                text += hour ? QLatin1Char('x') : QLatin1Char('.');
            }
            return text;
        };
        // Two networks are stored by now, so the home one is picked by its subnet.
        const auto network =
            std::get<std::optional<Network>>(store->latestNetwork("198.51.100.0/24"));
        QVERIFY(network);
        // Hour -1 and hour 6 lie outside the sweeps; the span starts an hour before them.
        const auto read = store->presence(Start - 3600, 8, network->id);
        QVERIFY(std::holds_alternative<Presence>(read));
        const Presence& presence = std::get<Presence>(read);
        // The first character is the hour before Start, so hour n stands at index n + 1. A has an
        // x for hours 0 to 4; the one for hour 3 comes from the stopped sweep, since an answer
        // counts even there.
        QCOMPARE(hoursText(presence.seen.at(idOf("A"))), QString(".xxxxx.."));
        QCOMPARE(hoursText(presence.seen.at(idOf("B"))), QString("..x..x.."));
        // G did not answer in the stopped sweep of hour 3. The same gap stands in the hours swept
        // below, which tells a reader that G's silence in that hour means nothing.
        QCOMPARE(hoursText(presence.seen.at(idOf("G"))), QString(".xxx.x.."));
        QVERIFY(!presence.seen.contains(idOf("C"))); // the other network's
        QCOMPARE(presence.swept.size(), std::size_t(1));
        // Only whole sweeps make an hour swept: the stopped one leaves hour 3 empty. The two
        // sweeps of hour 2 give a single x.
        QCOMPARE(hoursText(presence.swept.at(network->id)), QString(".xxx.x.."));
        // Every network, over a span that ends inside hour 2.
        const Presence all = std::get<Presence>(store->presence(Start, 3, 0));
        // Three hours from Start end just before hour 3, so the text has three characters and the
        // later sweeps do not count. Network 0 stands for every network.
        QCOMPARE(hoursText(all.seen.at(idOf("A"))), QString("xxx"));
        QCOMPARE(all.swept.size(), std::size_t(1)); // the other network's sweep is in hour 4
        // The last sweep began one second before hour 5, so a span that starts there finds no
        // device at all.
        QCOMPARE(std::get<Presence>(store->presence(Start + 5 * 3600, 24, 0)).seen.size(),
                 std::size_t(0));
    }

    void changeStampFollowsOtherConnections_data() { backendRows(); }
    void changeStampFollowsOtherConnections()
    {
        QFETCH(QString, backend);
        const std::string location = newStore(backend);
        if (location.empty()) {
            QSKIP("the private PostgreSQL server does not run");
        }
        auto writer = openStore(location);
        QVERIFY(writer);
        QVERIFY(std::holds_alternative<RecordedSweep>(
            writer->record(sweepFrom(QStringLiteral("1-254: 1=G 7=A 8=B"), Start))));
        auto opened = DeviceStore::openExisting(location, StoreAccess::Read);
        QVERIFY(std::holds_alternative<std::unique_ptr<DeviceStore>>(opened));
        // The reference points into the variant above, which owns the store, so that variant must
        // live as long as the stamps are read.
        DeviceStore& reader = *std::get<std::unique_ptr<DeviceStore>>(opened);
        const auto stamp = [&reader] {
            return std::get<std::string>(reader.changeStamp());
        };
        // The stamp is compared as an opaque text: equal means nothing changed since, different
        // means something did. Reading it twice also shows that asking for it does not change it.
        std::string before = stamp();
        QCOMPARE(stamp(), before); // nothing changed: the same
        // Each change goes through the writer's connection while the stamp is read through the
        // reader's. The second label only replaces a text and leaves the numbers of rows alone, so
        // a stamp made from row counts would not notice it.
        const std::function<void()> changes[] = {
            [&] { writer->record(sweepFrom(QStringLiteral("1-254: 1=G 7=A"), Start + 300)); },
            [&] { writer->label(macBytesNamed(QStringLiteral("A")), "Printer"); },
            [&] { writer->label(macBytesNamed(QStringLiteral("A")), "Scanner"); },
            [&] { writer->forget(macBytesNamed(QStringLiteral("B"))); },
        };
        for (const auto& change : changes) {
            change();
            const std::string after = stamp();
            QVERIFY2(after != before, after.c_str());
            // Each stamp is compared with the one just before it, so every single change must show
            // and not only the first.
            before = after;
        }
    }

    void oldSightingsAreCompactedToDays_data() { backendRows(); }
    void oldSightingsAreCompactedToDays()
    {
        QFETCH(QString, backend);
        const std::string location = newStore(backend);
        if (location.empty()) {
            QSKIP("the private PostgreSQL server does not run");
        }
        auto store = openStore(location);
        QVERIFY(store);
        // Set before anything is recorded, since recording is what compacts. The first value keeps
        // single sightings for two days; the second is far longer than the 45 days or so that this
        // test covers.
        store->setRetention({2 * 86400, 400 * 86400});
        // Five days of a sweep every hour of three devices.
        const int sweeps = 5 * 24;
        for (int i = 0; i < sweeps; ++i) {
            QVERIFY(std::holds_alternative<RecordedSweep>(
                store->record(sweepFrom(QStringLiteral("1-254: 1=G 7=A 8=B"), Start + i * 3600))));
        }
        StoreConnection& db = store->connection();
        // The last two days stay one row per sweep and device; the rest one per day.
        const Time last = Start + (sweeps - 1) * 3600;
        // Of the 120 hourly sweeps those from last - 48 hours up to last stay, both ends included:
        // 172800 / 3600 + 1 = 49.
        QCOMPARE(countRows(db, "SELECT COUNT(*) FROM sweeps"),
                 std::int64_t((last - (last - 2 * 86400)) / 3600 + 1));
        // Three devices answered each sweep, so the 49 sweeps left hold 147 sightings.
        QCOMPARE(countRows(db, "SELECT COUNT(*) FROM sightings"),
                 3 * countRows(db, "SELECT COUNT(*) FROM sweeps"));
        // Nothing may be lost or counted twice: the 71 folded sweeps give 3 * 71 = 213 in the
        // days, and with the 147 single sightings that makes 360, which is 3 * 120.
        QCOMPARE(countRows(db, "SELECT SUM(sweeps) FROM sighting_days") +
                     countRows(db, "SELECT COUNT(*) FROM sightings"),
                 std::int64_t(3 * sweeps));
        // The first and the last of the 71 folded sweeps lie 70 hours apart. Such a span touches
        // at most four days wherever midnight falls, so each of the three devices has at most four
        // rows.
        QVERIFY(countRows(db, "SELECT COUNT(*) FROM sighting_days") <= 3 * 4);
        const auto devices = std::get<std::vector<Device>>(store->devices(0));
        // The sightings that showed the first answer are folded away by now; the device itself
        // still has to know its first time.
        QCOMPARE(devices.front().firstSeen, Start);

        // A laptop away on another network for a month, whose recordings there compact the
        // store, comes back: the home network's latest sweep is still there to tell what is
        // new.
        const Time away = last + 40 * 86400;
        QVERIFY(std::holds_alternative<RecordedSweep>(
            store->record(onNextSubnet(sweepFrom(QStringLiteral("1-254: 1=G 9=C"), away), 1))));
        // All 49 home sweeps are far older than two days when this one is recorded. The two that
        // remain are the home network's latest and the one just recorded on the other subnet.
        QCOMPARE(countRows(db, "SELECT COUNT(*) FROM sweeps"), 2);
        const auto home =
            store->record(sweepFrom(QStringLiteral("1-254: 1=G 7=A 8=B 14=N"), away + 3600));
        QVERIFY(std::holds_alternative<RecordedSweep>(home));
        // G, A and B were in the sweep that was kept and N was not, so N is the only event.
        // Without that sweep the store would have nothing to compare with and would either stay
        // silent or call more devices new.
        const auto& events = std::get<RecordedSweep>(home).events;
        QCOMPARE(events.size(), std::size_t(1));
        QCOMPARE(int(events.front().kind), int(EventKind::New));
        QCOMPARE(events.front().mac, macNamed(QStringLiteral("N")));
    }

    // Builds a version 1 file by hand with the first schema step, lets the store open it, and then
    // checks both the data carried over and that the next sweep is compared correctly with it.
    void migratesFromVersionOne()
    {
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(path().c_str(), &db), SQLITE_OK);
        const std::string v1(schemaStep(1));
        // Addresses are stored as whole numbers, so the octet is turned into the full address and
        // written as decimal digits for the SQL text.
        const auto at = [](int octet) {
            return std::to_string(labAddress(octet));
        };
        const auto mac = [](const char* name) {
            return macNamed(QString::fromLatin1(name));
        };
        // The application id marks the file as a store and user_version says which schema it has;
        // without them it would look like another program's database. The inserts name no columns,
        // so their values follow the column order of schema step 1. Devices 1, 2 and 3 are A, C
        // and G.
        const std::string sql = "PRAGMA journal_mode = WAL; PRAGMA application_id = " +
                                std::to_string(DeviceStore::ApplicationId) +
                                "; PRAGMA user_version = 1;" + v1 +
                                "INSERT INTO networks VALUES (1, '198.51.100.0/24', '" + mac("G") +
                                "', 100, 700);"
                                "INSERT INTO devices VALUES (1, 1, '" +
                                mac("A") + "', 100, 700, " + at(7) +
                                ", NULL, 'a.lab.test', NULL, NULL, 'Mine', 0);"
                                "INSERT INTO devices VALUES (2, 1, '" +
                                mac("C") + "', 100, 100, " + at(13) +
                                ", NULL, NULL, NULL, NULL, NULL, 0);"
                                "INSERT INTO devices VALUES (3, 1, '" +
                                mac("G") + "', 100, 700, " + at(1) +
                                ", NULL, NULL, NULL, NULL, NULL, 0);"
                                "INSERT INTO sweeps VALUES (1, 1, 100, " +
                                at(1) + ", " + at(254) +
                                ", 'raw', 1);"
                                "INSERT INTO sweeps VALUES (2, 1, 700, " +
                                at(1) + ", " + at(254) +
                                ", 'raw', 1);"
                                "INSERT INTO sightings VALUES (1, 1, " +
                                at(7) + "), (1, 2, " + at(13) + "), (1, 3, " + at(1) +
                                "), (2, 1, " + at(7) + "), (2, 3, " + at(1) + ");";
        QCOMPARE(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);

        auto store = openStore(path());
        QVERIFY(store);
        // Opening alone has to bring the file up to the current version, before anything is
        // recorded.
        QCOMPARE(countRows(store->handle(), "PRAGMA user_version"), DeviceStore::SchemaVersion);
        const auto devices = std::get<std::vector<Device>>(store->devices(0));
        QCOMPARE(devices.size(), std::size_t(3)); // by address: G, A, C
        QCOMPARE(devices[1].label, std::optional<std::string>("Mine"));
        // Version 1 data is given here without saying who is present. The sightings tell it: sweep
        // 2 saw devices 1 and 3, so A and G are present, while C, seen only in sweep 1, is away.
        QVERIFY(devices[1].present);
        QVERIFY(!devices[2].present); // the second sweep missed it
        // C answering again is back, A missing is gone.
        const auto recorded = std::get<RecordedSweep>(
            store->record(sweepFrom(QStringLiteral("1-254: 1=G 13=C"), 1000)));
        QStringList got;
        for (const DeviceEvent& event : recorded.events) {
            got << eventText(event,
                             {QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("G")});
        }
        got.sort();
        QCOMPARE(got.join(QLatin1Char(' ')), QStringLiteral("back@13=C gone@7=A"));
        // The gateway G leads the new sweep to the network that was already in the file instead of
        // opening another.
        QCOMPARE(recorded.networkId, 1);
    }

    // A version-2 store, made by the steps that made it then, with a sweep, its sightings and
    // an event: brought up to date, its old sweep has no sensor, and from then on each device
    // shows the sensor of the last sweep that saw it and each event that of its sweep.
    void migratesFromVersionTwo_data() { backendRows(); }
    void migratesFromVersionTwo()
    {
        QFETCH(QString, backend);
        const bool server = isServerBackend(backend);
        const Backend kind = server ? Backend::Server : Backend::Sqlite;
        const auto at = [](int octet) {
            return std::to_string(labAddress(octet));
        };
        // The rows name no id, so the database numbers them in the order of the inserts: G gets 1,
        // A gets 2 and C gets 3. The sightings and the event below refer to these numbers, so the
        // order of the calls must not change.
        const auto device = [&at](const char* name, int octet) {
            return "INSERT INTO devices (network_id, mac, first_seen, last_seen, last_address,"
                   " locally_administered) VALUES (1, '" +
                   macNamed(QString::fromLatin1(name)) + "', 100, 100, " + at(octet) + ", 0);";
        };
        // The same steps and rows serve both backends: schemaFor turns each step into the dialect
        // of the kind given, and the inserts are written so that both accept them.
        std::string sql = schemaFor(kind, schemaStep(1)) + schemaFor(kind, schemaStep(2)) +
                          "INSERT INTO networks (subnet, gateway_mac, first_seen, last_seen)"
                          " VALUES ('198.51.100.0/24', '" +
                          macNamed(QStringLiteral("G")) + "', 100, 100);" + device("G", 1) +
                          device("A", 7) + device("C", 13) +
                          "INSERT INTO sweeps (network_id, started, first_address, last_address,"
                          " path, complete) VALUES (1, 100, " +
                          at(1) + ", " + at(254) +
                          ", 'raw', 1);"
                          "INSERT INTO sightings (sweep_id, device_id, address) VALUES (1, 1, " +
                          at(1) + "), (1, 2, " + at(7) + "), (1, 3, " + at(13) +
                          ");"
                          "INSERT INTO events (time, network_id, sweep_id, device_id, kind,"
                          " address) VALUES (100, 1, 1, 3, 'new', " +
                          at(13) + ");";
        std::string location;
        if (server) {
            if (!sharedServer().running()) {
                QSKIP("the private PostgreSQL server does not run");
            }
            const QString database = sharedServer().makeDatabase();
            // SET ROLE makes the role "recorder" the owner of the tables. The store later connects
            // as that role and has to alter them. The server keeps its version in a table of its
            // own, where an SQLite file uses user_version.
            QVERIFY(sharedServer().run(
                QString::fromStdString("SET ROLE recorder;" + sql +
                                       "CREATE TABLE trellion_schema (version INTEGER NOT NULL);"
                                       " INSERT INTO trellion_schema VALUES (2);"),
                database));
            location = sharedServer().location(database, QStringLiteral("recorder"));
        } else {
            location = path();
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open(location.c_str(), &db), SQLITE_OK);
            sql = "PRAGMA journal_mode = WAL; PRAGMA application_id = " +
                  std::to_string(DeviceStore::ApplicationId) + "; PRAGMA user_version = 2;" + sql;
            QCOMPARE(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        }

        auto store = openStore(location);
        QVERIFY(store);
        // schemaFound tells the version met at opening and stays at 2, while the database itself
        // has moved on to the current one.
        QCOMPARE(store->schemaFound(), 2);
        QCOMPARE(countRows(store->connection(),
                           server ? "SELECT version FROM trellion_schema" : "PRAGMA user_version"),
                 DeviceStore::SchemaVersion);
        QCOMPARE(countRows(store->connection(), "SELECT COUNT(*) FROM sweeps WHERE sensor = ''"),
                 1);
        // Two sensors on the segment: north sees everybody, south (later) only G and A.
        SweepRecord north = sweepFrom(QStringLiteral("1-254: 1=G 7=A 9=N"), 1000);
        north.sensor = "north";
        SweepRecord south = sweepFrom(QStringLiteral("stopped 1-254: 1=G 7=A"), 1300);
        south.sensor = "south";
        const auto recorded = std::get<RecordedSweep>(store->record(north));
        QCOMPARE(recorded.events.size(), std::size_t(2)); // gone@13=C, new@9=N
        for (const DeviceEvent& event : recorded.events) {
            QCOMPARE(event.sensor, std::string("north"));
        }
        QVERIFY(std::holds_alternative<RecordedSweep>(store->record(south)));

        std::map<std::string, std::string> sensorOf;
        // The result is kept in a variable because the loop runs over a vector inside it. Taken
        // straight from the call in the loop's head, the temporary would be gone before the first
        // step in C++ before C++23.
        const auto devices = store->devices(0);
        for (const Device& each : std::get<std::vector<Device>>(devices)) {
            sensorOf[each.mac] = each.sensor;
        }
        const std::map<std::string, std::string> expected{
            {macNamed(QStringLiteral("G")), "south"},
            {macNamed(QStringLiteral("A")), "south"},
            {macNamed(QStringLiteral("N")), "north"},
            {macNamed(QStringLiteral("C")), ""}, // seen last by the sweep before sensors
        };
        QCOMPARE(sensorOf, expected);
        QStringList events;
        const auto listed = store->events(0, 0);
        for (const DeviceEvent& event : std::get<std::vector<DeviceEvent>>(listed)) {
            // Only C and N have events here, so their two letters are enough. The sensor follows
            // the slash, and is empty for the event from before the migration.
            events << eventText(event, {QStringLiteral("C"), QStringLiteral("N")}) + "/" +
                          QString::fromStdString(event.sensor);
        }
        // Not sorted here: the order is the one events() gives, so the old event has to come
        // first.
        QCOMPARE(events.join(QLatin1Char(' ')),
                 QStringLiteral("new@13=C/ new@9=N/north gone@13=C/north"));
        // Each sweep from now on has an id of its own; the one before the migration none, and
        // the spool's table is there, empty.
        QCOMPARE(countRows(store->connection(), "SELECT COUNT(*) FROM sweeps WHERE uid IS NULL"),
                 1);
        // COUNT(DISTINCT) leaves out NULL, so the sweep from before the migration does not count
        // and the two are north's and south's.
        QCOMPARE(countRows(store->connection(), "SELECT COUNT(DISTINCT uid) FROM sweeps"), 2);
        QCOMPARE(countRows(store->connection(), "SELECT COUNT(*) FROM spooled_sweeps"), 0);
    }

    // A sweep recorded again under its uid (a retry after a lost answer to COMMIT, a spool
    // replayed twice) records nothing and gives no event again; the next sweep's events are
    // those of the store as if it had been recorded once.
    void aSweepRecordedAgainIsNotDoubled_data() { backendRows(); }
    void aSweepRecordedAgainIsNotDoubled()
    {
        QFETCH(QString, backend);
        const std::string location = newStore(backend);
        if (location.empty()) {
            QSKIP("the private PostgreSQL server does not run");
        }
        auto store = openStore(location);
        QVERIFY(store);
        const QStringList names{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"),
                                QStringLiteral("G")};
        // Sets the uid by hand, so that the same sweep can be given twice as a retry would give
        // it.
        const auto record = [&](const char* text, Time started, const std::string& uid) {
            SweepRecord sweep = sweepFrom(QString::fromLatin1(text), started);
            sweep.uid = uid;
            return store->record(sweep);
        };
        QVERIFY(std::holds_alternative<RecordedSweep>(record("1-254: 1=G 7=A 8=B", Start, "one")));
        QStringList firstTime;
        // The first attempt records the sweep and gives its events. The second has the same uid
        // and must succeed rather than fail, with alreadyRecorded set and with no events or marks,
        // so that a caller that retries does not report them twice.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const auto recorded = record("1-254: 1=G 7=A 9=C", Start + 300, "two");
            QVERIFY(std::holds_alternative<RecordedSweep>(recorded));
            const RecordedSweep& sweep = std::get<RecordedSweep>(recorded);
            QCOMPARE(sweep.uid, std::string("two"));
            QCOMPARE(sweep.alreadyRecorded, attempt == 1);
            QCOMPARE(sweep.started, Start + 300);
            QStringList got;
            for (const DeviceEvent& event : sweep.events) {
                got << eventText(event, names);
            }
            got.sort();
            if (attempt == 0) {
                firstTime = got;
            } else {
                QVERIFY2(got.isEmpty(), qPrintable(got.join(' ')));
                QVERIFY(sweep.marks.empty());
            }
        }
        QCOMPARE(firstTime.join(' '), QStringLiteral("gone@8=B new@9=C"));
        StoreConnection& db = store->connection();
        // Sweeps "one" and "two" with three hosts each give 2 sweeps and 6 sightings, and the
        // events are B gone and C new. Recorded twice, "two" would make 3 sweeps and 9 sightings.
        QCOMPARE(countRows(db, "SELECT COUNT(*) FROM sweeps"), 2);
        QCOMPARE(countRows(db, "SELECT COUNT(*) FROM events"), 2);
        QCOMPARE(countRows(db, "SELECT COUNT(*) FROM sightings"), 6);
        // B answering again is back once, as after two sweeps recorded once each.
        const auto back = record("1-254: 1=G 7=A 8=B 9=C", Start + 600, "three");
        // B was marked gone once and is back once; C answers at .9 as before and gives nothing.
        QCOMPARE(std::get<RecordedSweep>(back).events.size(), std::size_t(1));
        QCOMPARE(eventText(std::get<RecordedSweep>(back).events.front(), names),
                 QStringLiteral("back@8=B"));
        // A sweep without a uid is given one of 32 hex digits, each its own.
        std::set<std::string> uids;
        // A set drops equal values, so two entries at the end show that the two uids differ.
        for (int i = 0; i < 2; ++i) {
            const auto given = store->record(sweepFrom("1-254: 1=G", Start + 900 + i));
            uids.insert(std::get<RecordedSweep>(given).uid);
        }
        QCOMPARE(uids.size(), std::size_t(2));
        for (const std::string& uid : uids) {
            QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$"))
                         .match(QString::fromStdString(uid))
                         .hasMatch(),
                     uid.c_str());
        }
    }

    // The spool keeps each server's sweeps apart, oldest first, each uid once, and within its
    // bounds: past MaxSweeps or older than MaxAge the oldest go. A kept sweep comes back as it
    // was given.
    void theSpoolKeepsItsBounds()
    {
        // The spool lies in a local store file, also when the sweeps it holds are meant for a
        // server. The texts below that name a server are only keys here; nothing connects to them.
        auto file = openStore(path());
        QVERIFY(file);
        SweepSpool spool(*file);
        const std::string server = "host=db.example dbname=one";
        // Fills the fields that a sweep often leaves empty or at their default, so that one lost
        // on the way into the spool and back shows in the comparison further down.
        SweepRecord named = sweepFrom("1-254: 1=G 7=A", Start + 600);
        named.uid = "named";
        named.hosts[1].names = {"a.lab.test", "a.local", "ALPHA"};
        named.hosts[1].vendor = "Example Vendor";
        named.hosts[1].role = sweep::Role::Local;
        named.complete = false;
        named.sensor = "north";
        // "later" is kept before "first", and "named" after both. The order read back can
        // therefore only come from the times of the sweeps and not from the order of keeping.
        for (const auto& [uid, started] :
             std::vector<std::pair<std::string, Time>>{{"later", Start + 900}, {"first", Start}}) {
            SweepRecord sweep = sweepFrom("1-254: 1=G", started);
            sweep.uid = uid;
            // keep answers with the number of sweeps it had to drop to stay within the bounds, so
            // zero means that nothing was lost.
            QCOMPARE(std::get<int>(spool.keep(server, sweep, started)), 0);
        }
        QCOMPARE(std::get<int>(spool.keep(server, named, Start + 600)), 0);
        QCOMPARE(std::get<int>(spool.keep(server, named, Start + 600)), 0); // once
        // Starts at the same second as "first" but belongs to another server, so it must not turn
        // up in the list below.
        SweepRecord other = sweepFrom("1-254: 1=G", Start);
        other.uid = "other";
        QCOMPARE(std::get<int>(spool.keep("host=db.example dbname=two", other, Start)), 0);

        auto kept = std::get<std::vector<SpooledSweep>>(spool.kept(server, Start + 900));
        QStringList order;
        for (const SpooledSweep& each : kept) {
            order << QString::fromStdString(each.sweep.uid);
        }
        QCOMPARE(order.join(' '), QStringLiteral("first named later"));
        // Index 1 is "named", between "first" and "later". The reference points into kept and is
        // good only until kept is assigned again below.
        const SweepRecord& back = kept[1].sweep;
        QCOMPARE(back.started, named.started);
        QCOMPARE(back.first, named.first);
        QCOMPARE(back.last, named.last);
        QCOMPARE(back.path, named.path);
        QCOMPARE(back.complete, false);
        QCOMPARE(back.sensor, std::string("north"));
        QCOMPARE(back.gatewayAddress, named.gatewayAddress);
        QCOMPARE(back.hosts.size(), std::size_t(2));
        QCOMPARE(back.hosts[1].mac, named.hosts[1].mac);
        QCOMPARE(back.hosts[1].address, named.hosts[1].address);
        QCOMPARE(back.hosts[1].names, named.hosts[1].names);
        QCOMPARE(back.hosts[1].vendor, named.hosts[1].vendor);
        QCOMPARE(int(back.hosts[1].role), int(sweep::Role::Local));

        // drop gives back something that is true only when it fails. "first" is removed here, as
        // after a replay, which leaves "named" and "later".
        QVERIFY(!spool.drop(kept[0].id));
        // Reading the spool MaxAge after "named" drops it as too old.
        kept = std::get<std::vector<SpooledSweep>>(
            spool.kept(server, Start + 600 + SweepSpool::MaxAge + 1));
        // At this moment "named" is MaxAge + 1 seconds old and goes, while "later" started 300
        // seconds after it, is MaxAge - 299 seconds old and stays.
        QCOMPARE(kept.size(), std::size_t(1));
        QCOMPARE(kept[0].sweep.uid, std::string("later"));

        // Keeping past MaxSweeps drops the oldest, and says how many.
        int dropped = 0;
        // With "later" still there, MaxSweeps + 1 more make two too many. The one before the last
        // pushes out "later", whose start lies before all of these, and the last one pushes out
        // bulk0.
        for (int i = 0; i < SweepSpool::MaxSweeps + 1; ++i) {
            SweepRecord sweep = sweepFrom("1-254: 1=G", Start + 1000 + i);
            sweep.uid = "bulk" + std::to_string(i);
            dropped += std::get<int>(spool.keep(server, sweep, sweep.started));
        }
        QCOMPARE(dropped, 2); // "later", then bulk0
        kept = std::get<std::vector<SpooledSweep>>(spool.kept(server, Start + 1000));
        QCOMPARE(kept.size(), std::size_t(SweepSpool::MaxSweeps));
        QCOMPARE(kept.front().sweep.uid, std::string("bulk1"));
        // The bound holds for each server by itself: filling one server's list leaves the other's
        // single sweep in place.
        QCOMPARE(
            std::get<std::vector<SpooledSweep>>(spool.kept("host=db.example dbname=two", Start))
                .size(),
            std::size_t(1));
    }

    void filesThatAreNotStoresAreLeftAlone_data()
    {
        // A row holds either SQL that builds a real database or bytes that are written as they
        // are. The sentence is only a part of the expected message, which also has to name the
        // file.
        QTest::addColumn<QByteArray>("setup"); // SQL run on a fresh file, or raw bytes
        QTest::addColumn<bool>("sql");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("text") << QByteArray("hello, this is not a database\n") << false
                              << int(StoreError::Kind::NotAStore) << "is not an SQLite database";
        QTest::newRow("another program's database")
            << QByteArray("CREATE TABLE notes (id INTEGER); INSERT INTO notes VALUES (1);") << true
            << int(StoreError::Kind::NotAStore) << "is an SQLite database of another program";
        // The version in this row must stay above the highest one the store knows. When the schema
        // gains a step, the 4 here and both numbers in the sentence have to grow with it, or the
        // file is no longer a newer one.
        QTest::newRow("a newer schema")
            << QByteArray(
                   "PRAGMA application_id = " + QByteArray::number(DeviceStore::ApplicationId) +
                   "; PRAGMA user_version = 4; CREATE TABLE future (id INTEGER);")
            << true << int(StoreError::Kind::NewerSchema)
            << "was written by a newer Trellion (schema 4, this one knows up to 3)";
    }

    void filesThatAreNotStoresAreLeftAlone()
    {
        QFETCH(QByteArray, setup);
        QFETCH(bool, sql);
        QFETCH(int, kind);
        QFETCH(QString, sentence);
        if (sql) {
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open(path().c_str(), &db), SQLITE_OK);
            QCOMPARE(sqlite3_exec(db, setup.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        } else {
            QFile file(QString::fromStdString(path()));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(setup);
        }
        // Taken after the file is closed in both branches, so that it covers what really lies on
        // the disk.
        const QByteArray before = fileHash(QString::fromStdString(path()));
        auto opened = DeviceStore::open(path());
        QVERIFY(std::holds_alternative<StoreError>(opened));
        const StoreError& error = std::get<StoreError>(opened);
        QCOMPARE(int(error.kind), kind);
        QVERIFY2(QString::fromStdString(error.message).contains(sentence), error.message.c_str());
        QVERIFY(QString::fromStdString(error.message).contains(QString::fromStdString(path())));
        // Being refused must not cost the file a byte: neither a header nor a journal mode may
        // have been written before the store found out what it is.
        QCOMPARE(fileHash(QString::fromStdString(path())), before);
    }

    void aDamagedStoreIsReportedAndNotWritten()
    {
        {
            auto store = openStore(path());
            QVERIFY(store);
            for (int i = 0; i < 20; ++i) {
                QVERIFY(std::holds_alternative<RecordedSweep>(store->record(
                    sweepFrom(QStringLiteral("1-254: 1=G 7=A 8=B 9=C 10=D"), Start + i * 300))));
            }
            // Moves all pages from the -wal into the main file and empties the -wal. Otherwise a
            // later opening could read intact pages from there, and the damage done below would
            // not be met.
            QCOMPARE(sqlite3_exec(store->handle(), "PRAGMA wal_checkpoint(TRUNCATE)", nullptr,
                                  nullptr, nullptr),
                     SQLITE_OK);
        }
        // Every page but the first (the header and the schema) overwritten.
        QFile file(QString::fromStdString(path()));
        QVERIFY(file.open(QIODevice::ReadWrite));
        // With pages of 4096 bytes the file must have more than three, so that there is something
        // behind the first page to damage.
        QVERIFY(file.size() > 4096 * 3);
        file.seek(4096);
        file.write(QByteArray(int(file.size() - 4096), '\x5a'));
        file.close();
        const QByteArray before = fileHash(file.fileName());

        // The first page is intact, so opening may well succeed and the damage be met only when a
        // sweep is recorded. Either place will do, as long as the error is Corrupt and the file
        // stays as it was.
        auto opened = DeviceStore::open(path());
        std::optional<StoreError> error;
        if (auto* failed = std::get_if<StoreError>(&opened)) {
            error = *failed;
        } else {
            auto recorded = std::get<std::unique_ptr<DeviceStore>>(opened)->record(
                sweepFrom(QStringLiteral("1-254: 1=G 7=A"), Start + 9000));
            QVERIFY(std::holds_alternative<StoreError>(recorded));
            error = std::get<StoreError>(recorded);
        }
        QCOMPARE(int(error->kind), int(StoreError::Kind::Corrupt));
        QVERIFY2(QString::fromStdString(error->message).contains(QStringLiteral("is damaged")),
                 error->message.c_str());
        QCOMPARE(fileHash(file.fileName()), before);
    }

    // A file someone else could have put there or may change is not used, whoever asks; the
    // check is made on the file as opened.
    void filesOthersCouldHavePlantedAreNotUsed_data()
    {
        // The modes are octal. The rows cover the two grounds for refusal, a foreign owner and
        // write permission for group or others, on empty files as well as on stores.
        QTest::addColumn<bool>("ownedByNobody");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("empty");
        QTest::newRow("empty, 0666, nobody's (planted in a shared folder)") << true << 0666 << true;
        QTest::newRow("a store, 0600, nobody's") << true << 0600 << false;
        QTest::newRow("empty, 0666, own") << false << 0666 << true;
        QTest::newRow("a store, 0620, own (the group may write)") << false << 0620 << false;
        QTest::newRow("a store, 0602, own (others may write)") << false << 0602 << false;
    }
    void filesOthersCouldHavePlantedAreNotUsed()
    {
        QFETCH(bool, ownedByNobody);
        QFETCH(int, mode);
        QFETCH(bool, empty);
        // Only the rows with a foreign owner need root; the ones about the mode run for any user.
        if (ownedByNobody && ::geteuid() != 0) {
            QSKIP("giving a file to another user needs root");
        }
        if (empty) {
            QFile file(QString::fromStdString(path()));
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else {
            auto store = openStore(path());
            QVERIFY(store);
            QVERIFY(std::holds_alternative<RecordedSweep>(
                store->record(sweepFrom(QStringLiteral("1-254: 1=G 7=A"), Start))));
        }
        // chmod sets exactly these bits, whereas a mode given when creating a file would be cut
        // down by the umask and might lose the very write bits the row is about.
        QCOMPARE(::chmod(path().c_str(), static_cast<mode_t>(mode)), 0);
        if (ownedByNobody) {
            QCOMPARE(::chown(path().c_str(), 65534, 65534), 0);
        }
        const QByteArray before = fileHash(QString::fromStdString(path()));
        // Reading is refused just like changing and recording, so no way of opening gets round the
        // check.
        for (const StoreAccess access :
             {StoreAccess::Record, StoreAccess::Change, StoreAccess::Read}) {
            auto opened = DeviceStore::openExisting(path(), access);
            QVERIFY2(std::holds_alternative<StoreError>(opened),
                     qPrintable(QString::number(int(access))));
            const StoreError& error = std::get<StoreError>(opened);
            QCOMPARE(int(error.kind), int(StoreError::Kind::NotOwned));
            // A row with mode 0666 that belongs to uid 65534 fails on both grounds. The owner is
            // the one expected in the message, so it has to win over the mode.
            QVERIFY2(QString::fromStdString(error.message)
                         .contains(ownedByNobody
                                       ? QStringLiteral("belongs to another user (uid 65534)")
                                       : QStringLiteral("may be written by other users")),
                     error.message.c_str());
        }
        QCOMPARE(fileHash(QString::fromStdString(path())), before);
    }

    // Only recording writes, and only an empty file or a store; another program's database in
    // WAL mode keeps its bytes and its -wal and -shm files whoever opens it.
    void filesAreWrittenOnlyByRecording_data()
    {
        QTest::addColumn<bool>("foreignWal");
        QTest::addColumn<int>("access");
        QTest::addColumn<bool>("kept");
        // What each opening may do: reading and changing leave both files alone, and so does
        // recording when the database is foreign. Only a recording into the empty file may write,
        // which is why that row's last column is foreignWal itself.
        for (const bool foreignWal : {true, false}) {
            const char* what = foreignWal ? "another program's WAL database" : "an empty file";
            QTest::addRow("%s, devices and events", what)
                << foreignWal << int(StoreAccess::Read) << true;
            QTest::addRow("%s, label and forget", what)
                << foreignWal << int(StoreAccess::Change) << true;
            QTest::addRow("%s, a recording", what)
                << foreignWal << int(StoreAccess::Record) << foreignWal;
        }
    }
    void filesAreWrittenOnlyByRecording()
    {
        QFETCH(bool, foreignWal);
        QFETCH(int, access);
        QFETCH(bool, kept);
        const QString file = QString::fromStdString(path());
        if (foreignWal) {
            // Left as a program leaves it that holds it open: the -wal not yet checkpointed.
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open(path().c_str(), &db), SQLITE_OK);
            QCOMPARE(sqlite3_exec(db,
                                  "PRAGMA journal_mode = WAL; CREATE TABLE notes (id INTEGER, "
                                  "text TEXT); INSERT INTO notes VALUES (1, 'kept');",
                                  nullptr, nullptr, nullptr),
                     SQLITE_OK);
            // The last connection to close normally copies the -wal into the database and deletes
            // it. Switched off here, the rows stay in the -wal, and any opening that checkpoints
            // would show in the hashes.
            sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
            sqlite3_close(db);
            QVERIFY(exists(path() + "-wal") && exists(path() + "-shm"));
        } else {
            QFile empty(file);
            QVERIFY(empty.open(QIODevice::WriteOnly));
        }
        const QByteArray before = fileHash(file);
        const QByteArray walBefore = fileHash(file + QStringLiteral("-wal"));
        // The result has three forms: a store, an error, or monostate when there is no store yet
        // and the access is not one that makes it.
        auto opened = DeviceStore::openExisting(path(), StoreAccess(access));
        if (foreignWal) {
            QVERIFY(std::holds_alternative<StoreError>(opened));
            QVERIFY2(std::get<StoreError>(opened).message.find("of another program") !=
                         std::string::npos,
                     std::get<StoreError>(opened).message.c_str());
        } else if (kept) {
            QVERIFY(std::holds_alternative<std::monostate>(opened)); // nothing recorded yet
        } else {
            QVERIFY(std::holds_alternative<std::unique_ptr<DeviceStore>>(opened));
        }
        // Closes the store, if there is one, before the files are looked at, since closing is a
        // moment at which SQLite may write or delete them.
        opened = std::monostate{};
        if (kept) {
            QCOMPARE(fileHash(file), before);
            // For the empty file this asks that it still has no bytes at all.
            QCOMPARE(QFileInfo(file).size(), foreignWal ? QFileInfo(file).size() : 0);
        }
        if (foreignWal) {
            QVERIFY(exists(path() + "-wal") && exists(path() + "-shm"));
            QCOMPARE(fileHash(file + QStringLiteral("-wal")), walBefore);
        } else {
            // When the empty file was only read or asked for a change, not even a -wal may have
            // appeared beside it.
            QVERIFY(!exists(path() + "-wal") || !kept);
        }
    }

    // A full disk is said as such, and the store can still be read while it is full.
    void aFullDiskIsSaidAndTheStoreStillRead()
    {
        const QString folder = m_dir.filePath(QStringLiteral("small"));
        // Small enough to be filled quickly, yet with room for a store with one sweep, which has
        // to be written before the disk is full.
        const SmallFileSystem small(folder, QStringLiteral("512k"));
        if (!small.mounted()) {
            QSKIP("a tmpfs cannot be mounted here (needs root)");
        }
        const std::string file = QString(folder + QStringLiteral("/devices.sqlite")).toStdString();
        {
            auto store = openStore(file);
            QVERIFY(store);
            QVERIFY(std::holds_alternative<RecordedSweep>(
                store->record(sweepFrom(QStringLiteral("1-254: 1=G 7=A"), Start))));
        }
        small.fill();
        // Twice: what the first attempt leaves behind (-wal, -shm) must not change the answer.
        for (int attempt = 0; attempt < 2; ++attempt) {
            std::optional<StoreError> error;
            // The lack of room may show at opening or only at recording, depending on what has to
            // be written first. Both must end in the same kind and the same sentence.
            auto opened = DeviceStore::open(file);
            if (auto* failed = std::get_if<StoreError>(&opened)) {
                error = *failed;
            } else {
                auto recorded = std::get<std::unique_ptr<DeviceStore>>(opened)->record(
                    sweepFrom(QStringLiteral("1-254: 1=G 7=A 8=B"), Start + 300));
                if (auto* notRecorded = std::get_if<StoreError>(&recorded)) {
                    error = *notRecorded;
                }
            }
            // An attempt that recorded the sweep after all leaves no error and fails here.
            QVERIFY(error);
            QCOMPARE(int(error->kind), int(StoreError::Kind::Full));
            QVERIFY2(error->message.find("cannot be written: the disk is full.") !=
                         std::string::npos,
                     error->message.c_str());
        }
        auto opened = DeviceStore::openExisting(file, StoreAccess::Read);
        // The second argument is what a failure prints: the store's message, or "nothing" when the
        // result was monostate, which has no message.
        QVERIFY2(std::holds_alternative<std::unique_ptr<DeviceStore>>(opened),
                 std::holds_alternative<StoreError>(opened)
                     ? std::get<StoreError>(opened).message.c_str()
                     : "nothing");
        auto devices = std::get<std::unique_ptr<DeviceStore>>(opened)->devices(0);
        QVERIFY(std::holds_alternative<std::vector<Device>>(devices));
        // G and A from the sweep before the disk was full have to be readable.
        QVERIFY(std::get<std::vector<Device>>(devices).size() >= 2);
    }

    // On a read-only file system the store is listed, and recording says why it cannot.
    void aReadOnlyFileSystemIsRead()
    {
        const QString folder = m_dir.filePath(QStringLiteral("readonly"));
        const SmallFileSystem small(folder, QStringLiteral("4m"));
        if (!small.mounted()) {
            QSKIP("a tmpfs cannot be mounted here (needs root)");
        }
        const std::string file = QString(folder + QStringLiteral("/devices.sqlite")).toStdString();
        {
            auto store = openStore(file);
            QVERIFY(store);
            QVERIFY(std::holds_alternative<RecordedSweep>(
                store->record(sweepFrom(QStringLiteral("1-254: 1=G 7=A 8=B"), Start))));
        }
        // The store was closed with the block above. With it open, the remount could be refused as
        // busy.
        QVERIFY(small.makeReadOnly());
        auto opened = DeviceStore::openExisting(file, StoreAccess::Read);
        QVERIFY2(std::holds_alternative<std::unique_ptr<DeviceStore>>(opened),
                 std::holds_alternative<StoreError>(opened)
                     ? std::get<StoreError>(opened).message.c_str()
                     : "nothing");
        auto devices = std::get<std::unique_ptr<DeviceStore>>(opened)->devices(0);
        QVERIFY(std::holds_alternative<std::vector<Device>>(devices));
        QCOMPARE(std::get<std::vector<Device>>(devices).size(), std::size_t(3));
        // open asks for recording. It must fail with a kind of its own and not as a damaged or
        // foreign file, as the store itself is sound and was listed just before.
        auto recording = DeviceStore::open(file);
        QVERIFY(std::holds_alternative<StoreError>(recording));
        QVERIFY2(std::get<StoreError>(recording).kind == StoreError::Kind::ReadOnly,
                 std::get<StoreError>(recording).message.c_str());
    }

    // A store deleted or replaced under an open one is noticed by the path's identity.
    void aDeletedOrReplacedStoreIsNoticed_data()
    {
        QTest::addColumn<QString>("change");
        for (const char* change : {"nothing", "deleted", "replaced", "moved away"}) {
            QTest::newRow(change) << QString::fromLatin1(change);
        }
    }
    void aDeletedOrReplacedStoreIsNoticed()
    {
        QFETCH(QString, change);
        auto store = openStore(path());
        QVERIFY(store);
        // Right after opening, the path and the open file are the same, so a true answer further
        // down comes from the change made in between.
        QVERIFY(!store->replaced());
        if (change == QStringLiteral("deleted")) {
            // The open store still has its file after this: only the name is gone. Further
            // recordings would succeed and be lost, which is why the path has to be asked about.
            QCOMPARE(::unlink(path().c_str()), 0);
        } else if (change == QStringLiteral("replaced")) {
            // The other store is opened and closed at once, just to make a valid file. After the
            // rename the path leads to that file, while the open store still holds the old one, so
            // looking whether the path exists would not be enough.
            QVERIFY(openStore(path() + ".other"));
            QCOMPARE(::rename((path() + ".other").c_str(), path().c_str()), 0);
        } else if (change == QStringLiteral("moved away")) {
            QCOMPARE(::rename(path().c_str(), (path() + ".old").c_str()), 0);
        }
        QCOMPARE(store->replaced(), change != QStringLiteral("nothing"));
    }

    // Whatever length a text in the file has, what is read of it is bounded.
    void textsReadFromTheStoreAreBounded_data() { backendRows(); }
    void textsReadFromTheStoreAreBounded()
    {
        QFETCH(QString, backend);
        const std::string location = newStore(backend);
        if (location.empty()) {
            QSKIP("the private PostgreSQL server does not run");
        }
        auto store = openStore(location);
        QVERIFY(store);
        QVERIFY(std::holds_alternative<RecordedSweep>(
            store->record(sweepFrom(QStringLiteral("1-254: 1=G 7=A"), Start))));
        // The first sweep only takes stock. B, new in this one, gives the event whose label is
        // checked at the end.
        QVERIFY(std::holds_alternative<RecordedSweep>(
            store->record(sweepFrom(QStringLiteral("1-254: 1=G 7=A 8=B"), Start + 300))));
        const std::string huge(4'000'000, 'L');
        // Written past the store's own functions, straight through its connection, as another
        // program could do it. There is no WHERE, so all three devices get the 4,000,000
        // characters in each of the three columns.
        const auto plant = store->connection().prepare(
            "UPDATE devices SET label = :text, vendor = :text, dns_name = :text");
        plant->bind(":text", huge);
        QCOMPARE(plant->run(), Step::Done);
        const auto devices = std::get<std::vector<Device>>(store->devices(0));
        QCOMPARE(devices.size(), std::size_t(3));
        for (const Device& device : devices) {
            // Cut to 1000 when read; the row in the store keeps its full length.
            QCOMPARE(device.label->size(), std::size_t(1000));
            QCOMPARE(device.vendor->size(), std::size_t(1000));
            QCOMPARE(device.names.dns->size(), std::size_t(1000));
        }
        const auto events = std::get<std::vector<DeviceEvent>>(store->events(0, 0));
        QVERIFY(!events.empty());
        for (const DeviceEvent& event : events) {
            // An event shows its device's label, so the same bound has to hold on this way of
            // reading too.
            QCOMPARE(event.label->size(), std::size_t(1000));
        }
    }

    void theFolderIsPrivate()
    {
        // None of these folders exists yet, so opening the store has to make them.
        const std::string nested =
            m_dir.filePath(QStringLiteral("data/Corvalis/Trellion/devices.sqlite")).toStdString();
        QVERIFY(openStore(nested));
        struct stat status
        {};
        QCOMPARE(
            ::stat(
                m_dir.filePath(QStringLiteral("data/Corvalis/Trellion")).toLocal8Bit().constData(),
                &status),
            0);
        // The mask leaves only the permission bits, without those that say it is a folder. 0700
        // lets nobody but the owner list it or enter it.
        QCOMPARE(status.st_mode & 0777, 0700u);
    }

    void defaultPathFollowsXdgDataHome()
    {
        // The variable stays set for the rest of the run, and for programs started later. The
        // tests here name their store's path themselves, so it does not reach them.
        qputenv("XDG_DATA_HOME", "/tmp/trellion-xdg-example");
        QCOMPARE(defaultStorePath(),
                 std::string("/tmp/trellion-xdg-example/Corvalis/Trellion/devices.sqlite"));
    }

    void aProcessKilledInsideItsCommitLosesOnlyThatSweep()
    {
        // The killing is done in a process of its own, as a SIGKILL cannot be caught and would end
        // the test too. The probe prints the id of each sweep once it is committed, one per line,
        // which leaves 11 lines when the 12th commit is cut off.
        QProcess probe;
        probe.start(QStringLiteral(DEVICE_STORE_PROBE),
                    {QStringLiteral("kill"), QString::fromStdString(path()), QStringLiteral("12")});
        QVERIFY(probe.waitForFinished(120000));
        QCOMPARE(probe.exitStatus(), QProcess::CrashExit); // SIGKILL, inside the 12th commit
        const QStringList committed = QString::fromLatin1(probe.readAllStandardOutput())
                                          .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(committed.size(), 11);

        sqlite3* db = nullptr;
        // Looks at the file through plain SQLite and read-only, before DeviceStore opens it, so
        // that nothing the store does at opening can stand in for what the kill left behind.
        QCOMPARE(sqlite3_open_v2(path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* check = nullptr;
        QCOMPARE(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
        QCOMPARE(sqlite3_step(check), SQLITE_ROW);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(check, 0))),
                 QByteArray("ok"));
        sqlite3_finalize(check);
        QStringList stored;
        sqlite3_stmt* ids = nullptr;
        QCOMPARE(sqlite3_prepare_v2(db, "SELECT id FROM sweeps ORDER BY id", -1, &ids, nullptr),
                 SQLITE_OK);
        while (sqlite3_step(ids) == SQLITE_ROW) {
            stored << QString::number(sqlite3_column_int64(ids, 0));
        }
        sqlite3_finalize(ids);
        // The ids must be the same and not only as many: no sweep that was reported may be
        // missing, and the one that was cut off may not be there.
        QCOMPARE(stored, committed);
        // Every committed sweep's sightings and events are whole.
        QCOMPARE(countRows(db, "SELECT COUNT(*) FROM sightings"), 11 * 252);
        // The first sweep takes stock and gives no event, and each of the ten after it gives one
        // "gone".
        QCOMPARE(countRows(db, "SELECT COUNT(*) FROM events WHERE kind = 'gone'"), 10);
        sqlite3_close(db);
        // And it records on.
        auto store = openStore(path());
        QVERIFY(store);
        QVERIFY(std::holds_alternative<RecordedSweep>(
            store->record(sweepFrom(QStringLiteral("1-254: 1=G"), Start + 86400))));
    }

    // Sensors recording at once: two per subnet, on one subnet and on three, while the first
    // recording folds an old sweep's sightings into days.
    void recordersAtOnceNeitherDoubleNorLoseEvents_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<int>("subnets");
        for (const char* backend : Backends) {
            for (const int subnets : {1, 3}) {
                QTest::addRow("%s, %d subnets", backend, subnets)
                    << QString::fromLatin1(backend) << subnets;
            }
        }
    }
    void recordersAtOnceNeitherDoubleNorLoseEvents()
    {
        QFETCH(QString, backend);
        QFETCH(int, subnets);
        const std::string location = newStore(backend);
        if (location.empty()) {
            QSKIP("the private PostgreSQL server does not run");
        }
        // On each subnet one process sees N in each of its sweeps, the other never: every
        // sweep of one after one of the other is a change for N, in whatever order they
        // commit. With one subnet both open a store that is not there yet at once; with more,
        // the store holds an old sweep of the last subnet that the first recording folds away.
        const int each = 40;
        // The old sweep below lies 40 days before this time, so that the writers' first recording
        // finds it old enough to fold.
        const Time writersStart = 1'700'000'000;
        std::string foldedSubnet; // the subnet of the old sweep, when there is one
        if (subnets > 1) {
            // Goes to the last subnet, which is number 2 of 0 to 2 when there are three. Its hosts
            // are G, A and B without N, so N is not known there when the writers start.
            const SweepRecord old = onNextSubnet(
                sweepFrom(QStringLiteral("1-254: 1=G 7=A 8=B"), writersStart - 40 * 86400),
                subnets - 1);
            foldedSubnet = subnetOf(old.first);
            auto store = openStore(location);
            QVERIFY(store);
            QVERIFY(std::holds_alternative<RecordedSweep>(store->record(old)));
        }
        // QProcess can be neither copied nor moved, so the vector holds pointers and may grow
        // while processes are already running.
        std::vector<std::unique_ptr<QProcess>> writers;
        for (int subnet = 0; subnet < subnets; ++subnet) {
            for (const char* kind : {"present", "absent"}) {
                auto& writer = writers.emplace_back(std::make_unique<QProcess>());
                writer->start(QStringLiteral(DEVICE_STORE_PROBE),
                              {QStringLiteral("writer"), QString::fromStdString(location),
                               QString::fromLatin1(kind), QString::number(each),
                               QString::number(subnet)});
            }
        }
        // First each process has to say that it is ready, and only then are they all told to go.
        // Otherwise the first could be done before the last had started, and nothing would be
        // recorded at once.
        for (const auto& writer : writers) {
            while (!writer->canReadLine()) {
                QVERIFY2(writer->waitForReadyRead(60000),
                         writer->readAllStandardError().constData());
            }
            QCOMPARE(writer->readLine(), QByteArray("ready\n"));
        }
        for (const auto& writer : writers) {
            writer->write("go\n");
            QVERIFY(writer->waitForBytesWritten(10000));
        }
        for (const auto& writer : writers) {
            QVERIFY(writer->waitForFinished(180000));
            // Standard error must be empty as well, so that a writer that complained but ended
            // with 0 does not pass.
            QCOMPARE(writer->readAllStandardError(), QByteArray());
            QCOMPARE(writer->exitCode(), 0);
        }

        auto store = openStore(location);
        QVERIFY(store);
        StoreConnection& db = store->connection();
        // Two writers of 40 sweeps each make 80 sweeps on one subnet and 240 on three. The old
        // sweep no longer counts, since it was folded away; a leftover would make 241.
        QCOMPARE(countRows(db, "SELECT COUNT(*) FROM sweeps"), 2 * each * subnets);
        // Both writers of a subnet must land in one network, even if both found none at their
        // first sweep.
        QCOMPARE(countRows(db, "SELECT COUNT(*) FROM networks"), subnets);
        if (subnets > 1) {
            // The old sweep's three sightings became three days of one sweep each, once.
            QCOMPARE(countRows(db, "SELECT COUNT(*) FROM sighting_days"), 3);
            QCOMPARE(countRows(db, "SELECT SUM(sweeps) FROM sighting_days"), 3);
        }
        const auto networks = std::get<std::vector<Network>>(store->networks());
        auto events = std::get<std::vector<DeviceEvent>>(store->events(0, 0));
        // In the order they were committed (the writers' clocks are their own).
        std::sort(events.begin(), events.end(),
                  [](const DeviceEvent& a, const DeviceEvent& b) { return a.id < b.id; });
        const std::string n = macNamed(QStringLiteral("N"));
        for (const Network& network : networks) {
            // The events N should have on this network, from the order its sweeps were
            // committed in.
            QStringList expected;
            // known is whether N has ever been seen on this network, here whether the sweep before
            // saw it, and first whether no sweep came before. On the folded subnet first begins as
            // false, because the old sweep already took stock there.
            bool known = false;
            bool here = false;
            bool first = network.subnet != foldedSubnet;
            // Lists the network's sweeps by id, each with 1 if N was seen in it and 0 if not. The
            // order in which the writers took turns differs from run to run, so what to expect is
            // worked out from what was really stored.
            const auto order = db.prepare(
                "SELECT w.id, CASE WHEN EXISTS (SELECT 1 FROM sightings s JOIN devices d"
                " ON d.id = s.device_id WHERE s.sweep_id = w.id AND d.mac = :mac) THEN 1 ELSE 0"
                " END FROM sweeps w WHERE w.network_id = :network ORDER BY w.id");
            order->bind(":mac", n).bind(":network", network.id);
            int switches = 0;
            while (order->step() == Step::Row) {
                const bool answered = order->integer(1) != 0;
                // The sequence seen, missed, seen, seen, missed gives gone, back, gone, since N in
                // the very first sweep is only stock. The sequence missed, seen, seen, missed
                // gives new, gone.
                if (answered && !known) {
                    if (!first) {
                        expected << QStringLiteral("new");
                    }
                    known = true;
                } else if (answered && !here) {
                    expected << QStringLiteral("back");
                } else if (!answered && here) {
                    expected << QStringLiteral("gone");
                }
                // Counts from "not here", so an N in the first sweep counts as a change though it
                // gives no event. The number only goes into the line printed below.
                switches += answered != here ? 1 : 0;
                here = answered;
                first = false;
            }
            QStringList got;
            for (const DeviceEvent& event : events) {
                if (event.networkId == network.id) {
                    // G and the other devices are the same in each writer's sweeps, so an event
                    // about a device other than N would come from sweeps that got mixed up.
                    QCOMPARE(event.mac, n);
                    got << QString::fromLatin1(eventKey(event.kind));
                }
            }
            // Compares the order and not just the number: an event lost at one place and doubled
            // at another would leave the count right.
            QCOMPARE(got, expected);
            // Shows how much the writers really took turns. With few changes the run passed
            // without putting much strain on the store.
            qInfo("%s: %d sweeps, %d changes of N's presence, %lld events", network.subnet.c_str(),
                  2 * each, switches, static_cast<long long>(got.size()));
        }
    }

private:
    // The rows for tests that differ only in the backend. Each such test has its own _data slot
    // that calls this, as Qt Test finds the slot by its name.
    static void backendRows()
    {
        QTest::addColumn<QString>("backend");
        for (const char* backend : Backends) {
            QTest::newRow(backend) << QString::fromLatin1(backend);
        }
    }

    // The store of the test's row: a file in the temporary folder, or a new database on the
    // private server; empty when that server does not run.
    std::string newStore(const QString& backend) const
    {
        // A file's path is only a name here, and the store makes the file when it opens it. The
        // server gives a new database on each call, so a test calls this once and keeps the
        // result.
        return isServerBackend(backend) ? newServerStore() : path();
    }

    // Gives the same path for the whole of a row, so a test can close its store and open it again
    // by calling this once more. A test without rows has no tag, and its name alone is used. A "/"
    // in a row's name would lead into a folder that is not there.
    std::string path() const
    {
        return m_dir
            .filePath(QString::fromLatin1(QTest::currentTestFunction()) +
                      QString::fromLatin1(QTest::currentDataTag())
                          .replace(QLatin1Char(' '), QLatin1Char('_')) +
                      QStringLiteral(".sqlite"))
            .toStdString();
    }

    // Removed with what is in it when the test object goes, so files of one row stay there while
    // later rows run.
    QTemporaryDir m_dir;
};

// Makes a main with a QCoreApplication, so the tests need no display. The .moc file has to be
// included after the class because the class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestDeviceStore)
#include "test_device_store.moc"
