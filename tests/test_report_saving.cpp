// Saving a report over an older one: a save that fails leaves the older report and its folder
// exactly as they were; one that succeeds keeps the file's permissions and group, and links are
// followed only when the user made them, into the user's own files. As root the test makes its
// full and read-only disks as small file systems of its own (in a mount namespace of its own,
// gone with the process), and plays another user (nobody) in child processes.
#include "platform/file_replacement.h"
#include "report/report_formats.h"
#include "report/report_writers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace trellion;
using namespace trellion::report;
using namespace trellion::results;

Q_DECLARE_METATYPE(ReportFormat)

namespace {

ReportConstants constants()
{
    return {"5.0", "http://www.corvalis.example/trellion.html", "http://www.corvalis.example/",
            "www.corvalis.example"};
}

// A sweep's worth of rows many times over: more than the small disk holds.
std::vector<ReportRow> manyRows()
{
    std::vector<ReportRow> rows;
    for (int i = 0; i < 2000; ++i) {
        rows.push_back({"198.51.100." + std::to_string(i % 254 + 1), "host-" + std::to_string(i),
                        "02-00-C6-33-64-" + std::to_string(10 + i % 90), "A description"});
    }
    return rows;
}

std::vector<ReportRow> fewRows()
{
    return {{"198.51.100.7", "Printer", "02-00-C6-33-64-07", ""}};
}

bool save(ReportFormat format, const QString& path, const std::vector<ReportRow>& rows)
{
    const std::string file = QFile::encodeName(path).toStdString();
    return writeReportFile(file, *reportTypeAt(static_cast<int>(format)), rows, constants(),
                           [] { return std::string("/b.bmp"); });
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QStringList entries(const QString& directory)
{
    return QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                     QDir::NoDotAndDotDot);
}

mode_t modeOf(const QString& path)
{
    struct stat status
    {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode : 0;
}

std::string encoded(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

constexpr uid_t Nobody = 65534;
constexpr gid_t NoGroup = 65534;

// Runs work in a child process as nobody (no other group); its result, false when it could not
// become nobody or did not end by itself.
bool asNobody(const std::function<bool()>& work)
{
    const pid_t child = ::fork();
    if (child == 0) {
        const bool became =
            ::setgroups(0, nullptr) == 0 && ::setgid(NoGroup) == 0 && ::setuid(Nobody) == 0;
        ::_exit(became && work() ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

QStringList temporaryFiles(const QString& directory)
{
    QStringList found;
    for (const QString& name : entries(directory)) {
        if (platform::isTemporaryName(QFile::encodeName(name).toStdString())) {
            found += name;
        }
    }
    return found;
}

// An older report of about 30 kB, as a user would have from an earlier sweep.
QByteArray olderReport()
{
    QByteArray bytes;
    for (int i = 0; bytes.size() < 31000; ++i) {
        bytes += "198.51.100." + QByteArray::number(i % 254 + 1) + ",older,report,line\r\n";
    }
    return bytes;
}

} // namespace

class TestReportSaving final : public QObject
{
    Q_OBJECT
public:
    explicit TestReportSaving(bool ownMounts) : m_ownMounts(ownMounts) {}

private:
    // A 64 KiB file system, mounted at a new folder while it lives.
    class SmallDisk final
    {
    public:
        explicit SmallDisk(const QTemporaryDir& parent) : m_place(parent.filePath("disk"))
        {
            m_mounted = QDir().mkdir(m_place) &&
                        ::mount("trellion-test", QFile::encodeName(m_place).constData(), "tmpfs",
                                MS_NOSUID | MS_NODEV, "size=64k,mode=0755") == 0;
        }
        ~SmallDisk()
        {
            if (m_mounted) {
                ::umount(QFile::encodeName(m_place).constData());
            }
        }
        bool mounted() const { return m_mounted; }
        const QString& place() const { return m_place; }

    private:
        QString m_place;
        bool m_mounted = false;
    };

    bool makeReadOnly(const QString& place)
    {
        if (m_ownMounts) {
            return ::mount(nullptr, QFile::encodeName(place).constData(), nullptr,
                           MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
        }
        return QFile::setPermissions(place, QFile::ReadOwner | QFile::ExeOwner);
    }

    bool m_ownMounts;

private Q_SLOTS:
    void failedSaveChangesNothing_data()
    {
        QTest::addColumn<ReportFormat>("format");
        QTest::addColumn<QString>("place");
        QTest::addColumn<bool>("older");
        for (const ReportType& type : ReportTypes) {
            for (const char* place : {"full disk", "read-only folder"}) {
                for (const bool older : {true, false}) {
                    QTest::addRow("%s, %s%s", place, older ? "over an older report" : "new name",
                                  type.extension)
                        << type.format << QString::fromLatin1(place) << older;
                }
            }
        }
    }
    void failedSaveChangesNothing()
    {
        QFETCH(ReportFormat, format);
        QFETCH(QString, place);
        QFETCH(bool, older);
        QTemporaryDir parent;
        QVERIFY(parent.isValid());
        QString folder = parent.filePath("reports");
        std::optional<SmallDisk> disk;
        if (m_ownMounts) {
            disk.emplace(parent);
            QVERIFY(disk->mounted());
            folder = disk->place();
        } else if (place == "full disk") {
            QSKIP("a full disk is made only as root");
        } else {
            QVERIFY(QDir().mkdir(folder));
        }
        const QString path = folder + "/hosts";
        const QByteArray before = olderReport();
        if (older) {
            QVERIFY(writeFile(path, before));
        }
        if (place == "read-only folder") {
            QVERIFY(makeReadOnly(folder));
        }
        const QStringList entriesBefore = entries(folder);

        QVERIFY(!save(format, path, manyRows()));

        QCOMPARE(entries(folder), entriesBefore);
        if (older) {
            QVERIFY2(readAll(path) == before, "the older report changed");
        }
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // What a successful save leaves: the new bytes, under the permissions the user gave the
    // older file, in the file a link of the user's points to.
    void savedReportTakesTheOlderOnesPlace_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("saved");
        QTest::newRow("new file: the usual permissions") << "new" << true;
        QTest::newRow("older file 0640: kept") << "older 0640" << true;
        QTest::newRow("link to the user's own file: that file, link kept") << "own link" << true;
        QTest::newRow("link to another user's file: refused") << "foreign link" << false;
        QTest::newRow("link to nothing: refused, nothing made there") << "dangling link" << false;
        QTest::newRow("link to a folder: refused") << "folder link" << false;
    }
    void savedReportTakesTheOlderOnesPlace()
    {
        QFETCH(QString, kind);
        QFETCH(bool, saved);
        QTemporaryDir directory;
        QVERIFY(directory.isValid());
        const QString path = directory.filePath("hosts.csv");
        const QString target = directory.filePath("elsewhere/hosts.csv");
        QVERIFY(QDir().mkdir(directory.filePath("elsewhere")));
        const QByteArray before = olderReport();
        const mode_t umaskWas = ::umask(022);
        if (kind == "older 0640") {
            QVERIFY(writeFile(path, before));
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
        } else if (kind != "new") {
            QVERIFY(QFile::link(kind == "folder link" ? directory.filePath("elsewhere") : target,
                                path));
        }
        if (kind == "own link" || kind == "foreign link") {
            QVERIFY(writeFile(target, before));
            QVERIFY(::chmod(QFile::encodeName(target).constData(), 0600) == 0);
        }
        if (kind == "foreign link") {
            if (::geteuid() != 0) {
                ::umask(umaskWas);
                QSKIP("another user's file is made only as root");
            }
            // Someone else's file that we could write to: a link is never a way into it.
            QVERIFY(::chown(QFile::encodeName(target).constData(), 65534, 65534) == 0);
            QVERIFY(::chmod(QFile::encodeName(target).constData(), 0666) == 0);
        }

        const bool result = save(ReportFormat::Csv, path, fewRows());
        ::umask(umaskWas);
        QCOMPARE(result, saved);

        const QByteArray report = "Host IP Address,Host Name,Host MAC Address,Description\r\n"
                                  "198.51.100.7,Printer,02-00-C6-33-64-07,\r\n";
        if (kind == "new") {
            QCOMPARE(readAll(path), report);
            QCOMPARE(modeOf(path) & 07777, mode_t(0644));
        } else if (kind == "older 0640") {
            QCOMPARE(readAll(path), report);
            QCOMPARE(modeOf(path) & 07777, mode_t(0640));
        } else if (kind == "own link") {
            QVERIFY(S_ISLNK(modeOf(path)));
            QCOMPARE(readAll(target), report);
            QCOMPARE(modeOf(target) & 07777, mode_t(0600));
        } else if (kind == "foreign link") {
            QVERIFY(S_ISLNK(modeOf(path)));
            QVERIFY2(readAll(target) == before, "another user's file was written");
        } else if (kind == "dangling link") {
            QVERIFY(S_ISLNK(modeOf(path)));
            QVERIFY(!QFile::exists(target));
        }
        // Nothing but the report and the link is left anywhere.
        QStringList left = entries(directory.path()) + entries(directory.filePath("elsewhere"));
        left.removeAll("hosts.csv");
        left.removeAll("elsewhere");
        QCOMPARE(left, QStringList());
    }

    // Someone else's link in a folder anyone may write to, planted before the user saves there:
    // as the last name (shared/report.csv -> the user's private file) or as a folder of the path
    // (shared/home -> the user's private folder). Never followed, whatever it points to.
    void anotherUsersLinkIsNeverFollowed_data()
    {
        QTest::addColumn<QString>("linkName");
        QTest::addColumn<QString>("linkTarget");
        QTest::addColumn<QString>("savedAs");
        QTest::newRow("the report's name") << "report.csv"
                                           << "home/precious"
                                           << "report.csv";
        QTest::newRow("a folder of the path") << "home"
                                              << "home"
                                              << "home/precious";
    }
    void anotherUsersLinkIsNeverFollowed()
    {
        QFETCH(QString, linkName);
        QFETCH(QString, linkTarget);
        QFETCH(QString, savedAs);
        if (::geteuid() != 0) {
            QSKIP("another user's link is made only as root");
        }
        QTemporaryDir directory;
        QVERIFY(directory.isValid());
        const QString home = directory.filePath("home");
        const QString shared = directory.filePath("shared");
        QVERIFY(QDir().mkdir(home) && QDir().mkdir(shared));
        QVERIFY(::chmod(encoded(home).c_str(), 0700) == 0);
        QVERIFY(::chmod(encoded(shared).c_str(), 0777) == 0);
        const QString precious = home + "/precious";
        const QByteArray before = olderReport();
        QVERIFY(writeFile(precious, before));
        QVERIFY(::chmod(encoded(precious).c_str(), 0600) == 0);
        const QString link = shared + "/" + linkName;
        QVERIFY(::symlink(encoded(directory.filePath(linkTarget)).c_str(), encoded(link).c_str()) ==
                0);
        QVERIFY(::lchown(encoded(link).c_str(), Nobody, NoGroup) == 0);

        QVERIFY(!save(ReportFormat::Csv, shared + "/" + savedAs, fewRows()));
        QVERIFY2(readAll(precious) == before, "the user's file was written through the link");
        QCOMPARE(entries(home), QStringList{"precious"});
        QVERIFY(S_ISLNK(modeOf(link)));
        errno = 0;
        QCOMPARE(platform::replaceFileRefusal(encoded(shared + "/" + savedAs)), EACCES);

        // The same link, made by the user, is followed.
        QVERIFY(::lchown(encoded(link).c_str(), 0, 0) == 0);
        QVERIFY(save(ReportFormat::Csv, shared + "/" + savedAs, fewRows()));
        QVERIFY(readAll(precious).startsWith("Host IP Address"));
    }

    // While a private file is saved over, another user who opens every new file of the folder
    // the moment it appears never gets a descriptor to read.
    void temporaryFileIsNeverReadableByOthers()
    {
        if (::geteuid() != 0) {
            QSKIP("another user is played only as root");
        }
        QTemporaryDir directory;
        QVERIFY(directory.isValid());
        QVERIFY(::chmod(encoded(directory.path()).c_str(), 0755) == 0);
        const QString path = directory.filePath("private.csv");
        QVERIFY(writeFile(path, olderReport()));
        QVERIFY(::chmod(encoded(path).c_str(), 0600) == 0);

        int ready[2];
        int done[2];
        int result[2];
        QVERIFY(::pipe(ready) == 0 && ::pipe(done) == 0 && ::pipe(result) == 0);
        const std::string folder = encoded(directory.path());
        const pid_t watcher = ::fork();
        if (watcher == 0) {
            int opened = -1;
            const int watch = ::inotify_init1(IN_CLOEXEC);
            if (::setgroups(0, nullptr) == 0 && ::setgid(NoGroup) == 0 && ::setuid(Nobody) == 0 &&
                watch >= 0 && ::inotify_add_watch(watch, folder.c_str(), IN_CREATE) >= 0) {
                opened = 0;
            }
            (void)!::write(ready[1], "r", 1);
            alignas(inotify_event) char events[4096];
            pollfd waits[2] = {{watch, POLLIN, 0}, {done[0], POLLIN, 0}};
            while (opened >= 0 && ::poll(waits, 2, -1) > 0 && waits[1].revents == 0) {
                const ssize_t length = ::read(watch, events, sizeof events);
                for (ssize_t at = 0; at < length;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                    const int fd = ::open((folder + "/" + event->name).c_str(), O_RDONLY);
                    if (fd >= 0) {
                        ++opened;
                        ::close(fd);
                    }
                    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                }
            }
            (void)!::write(result[1], &opened, sizeof opened);
            ::_exit(0);
        }
        QVERIFY(watcher > 0);
        char byte = 0;
        QCOMPARE(::read(ready[0], &byte, 1), ssize_t(1));

        const mode_t umaskWas = ::umask(022);
        int saved = 0;
        for (int i = 0; i < 300; ++i) {
            saved += save(ReportFormat::Csv, path, fewRows()) ? 1 : 0;
        }
        ::umask(umaskWas);
        (void)!::write(done[1], "d", 1);
        int opened = -2;
        QCOMPARE(::read(result[0], &opened, sizeof opened), ssize_t(sizeof opened));
        ::waitpid(watcher, nullptr, 0);
        for (int fd : {ready[0], ready[1], done[0], done[1], result[0], result[1]}) {
            ::close(fd);
        }
        QCOMPARE(saved, 300);
        QCOMPARE(modeOf(path) & 07777, mode_t(0600));
        QCOMPARE(opened, 0); // -1: the watcher could not start
    }

    // A name is as long as the file system takes (255 bytes), in one- or two-byte characters.
    void anyNameTheFileSystemTakesSaves_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("older");
        const QByteArray ascii(251, 'h');
        QByteArray twoByte;
        while (twoByte.size() < 250) {
            twoByte += "\xc3\xa9"; // é
        }
        QTest::newRow("255 bytes, new") << ascii + ".csv" << false;
        QTest::newRow("255 bytes, over an older report") << ascii + ".csv" << true;
        QTest::newRow("255 bytes of two-byte characters") << twoByte + "x.csv" << true;
    }
    void anyNameTheFileSystemTakesSaves()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, older);
        QCOMPARE(name.size(), qsizetype(255));
        QTemporaryDir directory;
        QVERIFY(directory.isValid());
        const QString path = directory.filePath(QFile::decodeName(name));
        if (older) {
            QVERIFY(writeFile(path, olderReport()));
        }
        QVERIFY(save(ReportFormat::Csv, path, fewRows()));
        QVERIFY(readAll(path).startsWith("Host IP Address"));
        QCOMPARE(entries(directory.path()).size(), 1);
    }

    // A save killed while composing leaves one temporary file, recognisable as such; the next save
    // into that folder removes it, and leaves alone whatever is not an abandoned file of ours:
    // one a running save holds, another user's, a folder, and a name of someone else's choice.
    void leftoversOfAKilledSaveAreRemovedAtTheNextSave()
    {
        QTemporaryDir directory;
        QVERIFY(directory.isValid());
        const std::string path = encoded(directory.filePath("hosts.csv"));
        QVERIFY(writeFile(directory.filePath("hosts.csv"), olderReport()));
        const pid_t child = ::fork();
        if (child == 0) {
            platform::replaceFile(path, [] {
                ::raise(SIGKILL);
                return std::string();
            });
            ::_exit(0);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status));
        const QStringList left = temporaryFiles(directory.path());
        QCOMPARE(left.size(), 1);
        QCOMPARE(entries(directory.path()).size(), 2);
        QVERIFY(readAll(directory.filePath("hosts.csv")) == olderReport());

        // What must stay.
        const QString held = directory.filePath(".trellion-00000000000000aa.part");
        QVERIFY(writeFile(held, "a save in progress"));
        const int holding = ::open(encoded(held).c_str(), O_RDONLY | O_CLOEXEC);
        QVERIFY(holding >= 0 && ::flock(holding, LOCK_EX) == 0);
        QVERIFY(QDir().mkdir(directory.filePath(".trellion-00000000000000bb.part")));
        const QString chosen = directory.filePath(".trellion-00000000000000cc.partial");
        QVERIFY(writeFile(chosen, "not ours"));
        QStringList kept{".trellion-00000000000000aa.part", ".trellion-00000000000000bb.part",
                         ".trellion-00000000000000cc.partial", "hosts.csv"};
        if (::geteuid() == 0) {
            const QString foreign = directory.filePath(".trellion-00000000000000dd.part");
            QVERIFY(writeFile(foreign, "another user's"));
            QVERIFY(::chown(encoded(foreign).c_str(), Nobody, NoGroup) == 0);
            kept += ".trellion-00000000000000dd.part";
        }

        QVERIFY(save(ReportFormat::Csv, directory.filePath("other.csv"), fewRows()));
        kept += "other.csv";
        kept.sort();
        QCOMPARE(entries(directory.path()), kept);
        ::close(holding);
    }

    // The older file's group is kept; where it cannot be (the user is not in it), saving goes on
    // only when that group's bits give it no more than everyone else has.
    void groupThatCannotBeKeptGainsNothing_data()
    {
        QTest::addColumn<gid_t>("group");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("saved");
        QTest::newRow("0660 in a group of the user's: kept") << NoGroup << 0660 << true;
        QTest::newRow("0660 in another group: refused") << gid_t(0) << 0660 << false;
        QTest::newRow("0640 in another group: refused") << gid_t(0) << 0640 << false;
        QTest::newRow("0644 in another group: saved") << gid_t(0) << 0644 << true;
        QTest::newRow("0600 in another group: saved") << gid_t(0) << 0600 << true;
    }
    void groupThatCannotBeKeptGainsNothing()
    {
        QFETCH(gid_t, group);
        QFETCH(int, mode);
        QFETCH(bool, saved);
        if (::geteuid() != 0) {
            QSKIP("a group the user is not in is given only as root");
        }
        QTemporaryDir directory;
        QVERIFY(directory.isValid());
        QVERIFY(::chmod(encoded(directory.path()).c_str(), 0755) == 0);
        const QString folder = directory.filePath("nobodys");
        QVERIFY(QDir().mkdir(folder));
        QVERIFY(::chown(encoded(folder).c_str(), Nobody, NoGroup) == 0);
        const QString path = folder + "/hosts.csv";
        const QByteArray before = olderReport();
        QVERIFY(writeFile(path, before));
        QVERIFY(::chown(encoded(path).c_str(), Nobody, group) == 0);
        QVERIFY(::chmod(encoded(path).c_str(), static_cast<mode_t>(mode)) == 0);

        QCOMPARE(asNobody([&] { return save(ReportFormat::Csv, path, fewRows()); }), saved);

        struct stat status
        {};
        QVERIFY(::stat(encoded(path).c_str(), &status) == 0);
        QCOMPARE(status.st_mode & 07777, static_cast<mode_t>(mode));
        if (saved) {
            QVERIFY(readAll(path).startsWith("Host IP Address"));
        } else {
            QVERIFY2(readAll(path) == before, "the older report changed");
            QCOMPARE(status.st_gid, group);
        }
        QCOMPARE(entries(folder), QStringList{"hosts.csv"});
    }

    // What is written where it is: a pipe and an open file reached through /proc (as
    // /dev/stdout is), appended to; and what is refused before anything is opened or made.
    void specialFilesAreWrittenInPlace()
    {
        int pipeEnds[2];
        QVERIFY(::pipe(pipeEnds) == 0);
        QTemporaryDir directory;
        QVERIFY(directory.isValid());
        const QString opened = directory.filePath("opened.txt");
        QVERIFY(writeFile(opened, "before\n"));
        const int file = ::open(encoded(opened).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        QVERIFY(file >= 0);
        const auto viaProc = [](int fd) {
            return "/proc/self/fd/" + std::to_string(fd);
        };

        QVERIFY(platform::replaceFile(viaProc(pipeEnds[1]), [] { return std::string("piped"); }));
        ::close(pipeEnds[1]);
        char bytes[16] = {};
        QCOMPARE(::read(pipeEnds[0], bytes, sizeof bytes), ssize_t(5));
        QCOMPARE(QByteArray(bytes), QByteArray("piped"));
        ::close(pipeEnds[0]);
        QVERIFY(platform::replaceFile(viaProc(file), [] { return std::string("after\n"); }));
        ::close(file);
        QCOMPARE(readAll(opened), QByteArray("before\nafter\n"));

        // A pipe nobody reads yet: checked without waiting for a reader.
        const QString fifo = directory.filePath("fifo");
        QVERIFY(::mkfifo(encoded(fifo).c_str(), 0600) == 0);
        QCOMPARE(platform::replaceFileRefusal(encoded(fifo)), 0);
        QCOMPARE(platform::replaceFileRefusal(encoded(directory.filePath("new.csv"))), 0);
        QCOMPARE(platform::replaceFileRefusal(encoded(directory.filePath("none/new.csv"))), ENOENT);
        QCOMPARE(platform::replaceFileRefusal(encoded(directory.path())), EISDIR);
        QCOMPARE(platform::replaceFileRefusal(encoded(opened + "/x")), ENOTDIR);
        QCOMPARE(entries(directory.path()), (QStringList{"fifo", "opened.txt"}));
    }
};

int main(int argc, char** argv)
{
    // As root, small file systems of the test's own are mounted where only it sees them.
    const bool ownMounts = ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
                           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    QCoreApplication application(argc, argv);
    TestReportSaving test(ownMounts);
    return QTest::qExec(&test, argc, argv);
}

#include "test_report_saving.moc"
