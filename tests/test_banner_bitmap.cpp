/*
 * Checks that the banner bitmap is written to disk once and then reused, that planted links and
 * broken bitmap data do no harm, and that the directory it goes to is open to its user only. The
 * resource is an info header followed by pixels, and the writer puts a 14-byte file header in
 * front. Each test that touches files works in its own temporary directory. The directory tests
 * change environment variables and do not restore them, so each one must set or clear those it
 * depends on.
 */
#include "platform/private_directory.h"
#include "report/banner_bitmap.h"
#include "report/report_writers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <sys/stat.h>

using namespace trellion;
using namespace trellion::report;

namespace {

// A file that cannot be opened reads as empty, so a missing file and an empty one look the same to
// the caller.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed QVERIFY returns from this helper only; the failure is recorded, but the calling test
// carries on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// There is no bounds check: offset + 4 must lie within the bytes, which is why the tests compare
// the size before reading fields.
quint32 le32(const QByteArray& bytes, int offset)
{
    return qFromLittleEndian<quint32>(bytes.constData() + offset);
}

quint16 le16(const QByteArray& bytes, int offset)
{
    return qFromLittleEndian<quint16>(bytes.constData() + offset);
}

// A resource-style bitmap: info header with the given figures, then `pixelBytes` bytes.
QByteArray infoHeader(qint32 width, qint32 height, quint16 bitCount, int pixelBytes)
{
    // Fields not set below stay zero, among them the compression field at offset 16.
    QByteArray bytes(40, '\0');
    qToLittleEndian<quint32>(40, bytes.data());
    qToLittleEndian<qint32>(width, bytes.data() + 4);
    qToLittleEndian<qint32>(height, bytes.data() + 8);
    qToLittleEndian<quint16>(1, bytes.data() + 12);
    qToLittleEndian<quint16>(bitCount, bytes.data() + 14);
    return bytes + QByteArray(pixelBytes, '\x5A');
}

bool isSymLink(const QString& path)
{
    // lstat looks at the link itself, so a dangling link is found too, where a check that follows
    // links would report nothing there.
    struct stat status
    {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISLNK(status.st_mode);
}

int modeOf(const QString& path)
{
    struct stat status
    {};
    // The mask drops the file type and keeps the permission, set-ID and sticky bits. A path that
    // cannot be examined gives -1, which equals no mode.
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : -1;
}

} // namespace

class TestBannerBitmap final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void resourceIsTheBanner()
    {
        const QByteArray resource = bannerBitmapResource();
        // 705 pixels of 4 bytes make rows of 2820 bytes, already a multiple of four; 100 rows give
        // 282000 bytes after the 40-byte header.
        QCOMPARE(resource.size(), 40 + 282000);
        QCOMPARE(le32(resource, 0), 40u);  // BITMAPINFOHEADER
        QCOMPARE(le32(resource, 4), 705u); // width
        QCOMPARE(le32(resource, 8), 100u); // height, positive: bottom-up
        QCOMPARE(le16(resource, 14), 32);  // bits per pixel
        QCOMPARE(le32(resource, 16), 0u);  // no compression
    }

    void writtenOnceThenReused()
    {
        QTemporaryDir directory;
        const QString path = directory.filePath("Trellion_banner_5.0.bmp");
        QVERIFY(ExtractBannerBitmap(path.toStdString()));
        const QByteArray file = readAll(path);
        // 14 bytes of file header, 40 of info header and 282000 of pixels.
        QCOMPARE(file.size(), 282054);
        QCOMPARE(file.left(2), QByteArray("BM"));
        QCOMPARE(le32(file, 2), 282054u);
        QCOMPARE(le32(file, 6), 0u); // both reserved fields
        // The pixels start after both headers: 14 + 40 = 54.
        QCOMPARE(le32(file, 10), 54u);
        QVERIFY(file.mid(14) == bannerBitmapResource());

        // An existing file is reused whatever it holds.
        writeFile(path, "not a picture");
        QVERIFY(ExtractBannerBitmap(path.toStdString()));
        QCOMPARE(readAll(path), QByteArray("not a picture"));

        // Once it is gone, the next call writes it again.
        QVERIFY(QFile::remove(path));
        QVERIFY(ExtractBannerBitmap(path.toStdString()));
        QCOMPARE(readAll(path).size(), 282054);
    }

    void plantedLinkIsNeverWrittenThrough_data()
    {
        QTest::addColumn<bool>("targetExists");
        QTest::newRow("link to a file") << true;
        QTest::newRow("dangling link") << false;
    }
    void plantedLinkIsNeverWrittenThrough()
    {
        QFETCH(bool, targetExists);
        QTemporaryDir directory;
        const QString target = directory.filePath("victim");
        if (targetExists) {
            writeFile(target, "precious");
        }
        const QString path = directory.filePath("Trellion_banner_5.0.bmp");
        // The link sits where the banner is to go. Writing through it would overwrite the target
        // in the first row and create it in the second.
        QVERIFY(QFile::link(target, path));
        QVERIFY(ExtractBannerBitmap(path.toStdString()));
        if (targetExists) {
            QCOMPARE(readAll(target), QByteArray("precious"));
        } else {
            QVERIFY(!QFileInfo::exists(target));
        }
        // The link must have given way to a regular file. The size check below could not tell,
        // since reading follows links.
        QVERIFY(!isSymLink(path));
        QCOMPARE(readAll(path).size(), 282054);
    }

    void directoryInTheWayIsLeftAlone()
    {
        QTemporaryDir directory;
        const QString path = directory.filePath("Trellion_banner_5.0.bmp");
        QVERIFY(QDir(directory.path()).mkdir("Trellion_banner_5.0.bmp"));
        // Unlike a link, a directory is not replaced: the call reports failure and the directory
        // stays.
        QVERIFY(!ExtractBannerBitmap(path.toStdString()));
        QVERIFY(QFileInfo(path).isDir());
    }

    void unusableResourceWritesNothing_data()
    {
        QTest::addColumn<QByteArray>("resource");
        QTest::newRow("missing") << QByteArray();
        // One byte less than the 40 the header needs.
        QTest::newRow("short info header") << QByteArray(39, '\0');
        QTest::newRow("no width") << infoHeader(0, 100, 32, 0);
        // The pixel data has the right size here; the negative height alone, which means rows
        // stored top-down, has to cause the refusal.
        QTest::newRow("top-down") << infoHeader(705, -100, 32, 282000);
        // 705 x 4 x 100 needs 282000 bytes, so this is one byte short.
        QTest::newRow("rows cut short") << infoHeader(705, 100, 32, 281999);
    }
    void unusableResourceWritesNothing()
    {
        QFETCH(QByteArray, resource);
        QTemporaryDir directory;
        const QString path = directory.filePath("banner.bmp");
        // The size is passed along because the data contains zero bytes, and the view borrows from
        // resource, which must outlive the call.
        QVERIFY(!writeBitmapFileOnce(path.toStdString(),
                                     std::string_view(resource.constData(), resource.size())));
        // A refusal must not leave an empty or partial file, since the next call would reuse it as
        // the finished picture.
        QVERIFY(!QFileInfo::exists(path));
    }

    void rowsArePaddedToFourBytes()
    {
        // 3 pixels of 24 bits: 9 bytes a row, stored as 12.
        QTemporaryDir directory;
        const QString path = directory.filePath("small.bmp");
        // 24 pixel bytes are two rows of 12. The text after them makes the resource longer than
        // its header calls for.
        const QByteArray resource = infoHeader(3, 2, 24, 24) + "trailing bytes are not copied";
        QVERIFY(writeBitmapFileOnce(path.toStdString(),
                                    std::string_view(resource.constData(), resource.size())));
        const QByteArray file = readAll(path);
        QCOMPARE(file.size(), 14 + 40 + 24);
        QCOMPARE(le32(file, 2), 78u);
        // 64 is 40 bytes of header plus 24 of pixels; the trailing text is left out.
        QVERIFY(file.mid(14) == resource.left(64));
    }

    void privateDirectoryIsCreatedForThisUserOnly()
    {
        QTemporaryDir home;
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.filePath("run")));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath("cache")));
        // Neither directory exists yet, so the missing parent has to be created as well, and the
        // cache directory is chosen ahead of the runtime one.
        const std::optional<std::string> directory = platform::privateDirectory();
        QVERIFY(directory);
        QCOMPARE(QString::fromStdString(*directory), home.filePath("cache/trellion/"));
        QCOMPARE(modeOf(home.filePath("cache/trellion")), 0700);

        // A directory that was opened up is closed again.
        QVERIFY(::chmod(QFile::encodeName(home.filePath("cache/trellion")).constData(), 0755) == 0);
        QVERIFY(platform::privateDirectory());
        QCOMPARE(modeOf(home.filePath("cache/trellion")), 0700);
    }

    void linkedPrivateDirectoryIsRefused()
    {
        QTemporaryDir home;
        QVERIFY(QDir(home.path()).mkpath("cache"));
        QVERIFY(QDir(home.path()).mkpath("elsewhere"));
        // The link leads to an existing directory of the same user, so only its being a link can
        // be the ground for refusal.
        QVERIFY(QFile::link(home.filePath("elsewhere"), home.filePath("cache/trellion")));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.filePath("run")));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath("cache")));
        // The path ends in a slash, with which lstat would follow the link; the refusal has to
        // hold in that form too.
        QVERIFY(!platform::ensurePrivateDirectory(home.filePath("cache/trellion/").toStdString()));
        // The next candidate, the runtime directory, serves instead.
        const std::optional<std::string> directory = platform::privateDirectory();
        QVERIFY(directory);
        QCOMPARE(QString::fromStdString(*directory), home.filePath("run/trellion/"));
    }

    void relativeRuntimeDirectoryIsIgnored()
    {
        QTemporaryDir home;
        qputenv("XDG_RUNTIME_DIR", "relative/run");
        // Without this variable the cache directory falls back to .cache under HOME.
        qunsetenv("XDG_CACHE_HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        const std::vector<std::string> candidates = platform::privateDirectoryCandidates();
        // The relative runtime path is dropped rather than resolved against the working directory,
        // which leaves the one under HOME.
        QCOMPARE(candidates.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(candidates.front()), home.filePath(".cache/trellion/"));
    }

    void productBannerOutlivesTheSession()
    {
        // The runtime directory goes at logout, the cache directory stays with the reports.
        QTemporaryDir home;
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.filePath("run")));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath("cache")));
        const std::string path = prepareProductBanner("5.0");
        QCOMPARE(QString::fromStdString(path),
                 home.filePath("cache/trellion/Trellion_banner_5.0.bmp"));
        // The returned path must already hold the complete file, not merely name it.
        QCOMPARE(QFileInfo(QString::fromStdString(path)).size(), 282054);
    }
};

QTEST_GUILESS_MAIN(TestBannerBitmap)
#include "test_banner_bitmap.moc"
