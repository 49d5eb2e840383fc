// Saving a report over an older one: a save that fails leaves the older report and its folder
// exactly as they were; one that succeeds keeps the file's permissions, and links are followed
// only into the user's own files. As root the test makes its full and read-only disks as small
// file systems of its own (in a mount namespace of its own, gone with the process).
#include "report/report_formats.h"
#include "report/report_writers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace trellion;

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
        // No temporary file is left anywhere.
        const QStringList left =
            entries(directory.path()) + entries(directory.filePath("elsewhere"));
        QCOMPARE(left.filter(QStringLiteral(".hosts.csv.")), QStringList());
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
