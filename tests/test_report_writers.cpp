/*
 * Checks the report writers by writing files into temporary directories and comparing their bytes
 * with expected ones, and by composing markup in memory and looking for single cells in it. The
 * tests that write files go through writeReport(), which picks the report type by the format's
 * number and supplies a banner callback that only names a path and can count how often it is
 * asked. A function ending in _data fills the table that the function of the same name fetches
 * from, so their column names must agree. The last tests cover the type list and the final file
 * name.
 */
#include "report/report_formats.h"
#include "report/report_writers.h"
#include "support/golden_rows.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QXmlStreamReader>

#include <unistd.h>

using namespace trellion;
using namespace trellion::report;
using namespace trellion::results;

namespace {

using Rows = std::vector<ReportRow>;

// The values the expected reports were typed with.
ReportConstants fixedConstants()
{
    return {"5.0", "http://www.corvalis.example/trellion.html", "http://www.corvalis.example/",
            "www.corvalis.example"};
}

const std::string FixedBannerPath = "/run/user/1000/trellion/Trellion_banner_5.0.bmp";

Rows hostRows()
{
    return testing::goldenHostRows();
}

// Writes the report of a format; the HTML banner is not prepared, only named.
bool writeReport(ReportFormat format, const std::string& path, const Rows& rows,
                 int* bannerRequests = nullptr)
{
    // The format's number doubles as its index in the type list, counted from 1, which typeList()
    // checks; an index outside 1 to 4 would give an empty optional here.
    return writeReportFile(path, *reportTypeAt(static_cast<int>(format)), rows, fixedConstants(),
                           [bannerRequests] {
                               if (bannerRequests != nullptr) {
                                   ++*bannerRequests;
                               }
                               return FixedBannerPath;
                           });
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Names the first differing byte, so that a failure can be read.
QByteArray firstDifference(const QByteArray& actual, const QByteArray& expected)
{
    // Stops at the end of the shorter array, so when one is the start of the other the offset is
    // the shorter length and one side prints empty. For "ab\n" against "ab\r\n" it gives offset 2,
    // got "%0A", expected "%0D%0A".
    qsizetype i = 0;
    while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) {
        ++i;
    }
    return "offset " + QByteArray::number(i) + ": got \"" +
           actual.mid(i, 40).toPercentEncoding(" <>\"/=:;,'") + "\", expected \"" +
           expected.mid(i, 40).toPercentEncoding(" <>\"/=:;,'") + "\"";
}

// The per-format tables below loop over this array, so a format left out of it is not covered by
// them.
const ReportFormat AllFormats[] = {ReportFormat::Html, ReportFormat::Text, ReportFormat::Xml,
                                   ReportFormat::Csv};

const char* suffix(ReportFormat format)
{
    return reportTypeAt(static_cast<int>(format))->extension;
}

} // namespace

// QTest's tables need their column types declared as meta-types, and the macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(ReportFormat)
Q_DECLARE_METATYPE(Rows)

class TestReportWriters final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void filesMatchTheExpectedBytes_data()
    {
        QTest::addColumn<ReportFormat>("format");
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<QString>("golden");
        for (const ReportFormat format : AllFormats) {
            const QString extension = QString::fromLatin1(suffix(format));
            QTest::addRow("empty%s", suffix(format)) << format << Rows{} << "empty" + extension;
            QTest::addRow("hosts%s", suffix(format)) << format << hostRows() << "hosts" + extension;
        }
    }
    void filesMatchTheExpectedBytes()
    {
        QFETCH(ReportFormat, format);
        QFETCH(Rows, rows);
        QFETCH(QString, golden);
        QTemporaryDir directory;
        const QString path = directory.filePath("report");
        QVERIFY(writeReport(format, path.toStdString(), rows));
        const QByteArray expected = readAll(TRELLION_GOLDEN_DIR "/report/" + golden);
        // readAll() also gives empty bytes for a missing file, and an empty report would then
        // compare equal.
        QVERIFY(!expected.isEmpty());
        const QByteArray actual = readAll(path);
        QVERIFY2(actual == expected, firstDifference(actual, expected).constData());
    }

    void existingFileIsReplaced()
    {
        QTemporaryDir directory;
        const QString path = directory.filePath("hosts.csv");
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // Longer than the new report, which is a single header line, so bytes left from the old
        // file would show at its end.
        old.write(QByteArray(5000, 'z'));
        old.close();
        QVERIFY(writeReport(ReportFormat::Csv, path.toStdString(), {}));
        QCOMPARE(readAll(path),
                 QByteArray("Host IP Address,Host Name,Host MAC Address,Description\r\n"));
    }

    // The kept column is how many of the name's 10005 characters must survive: 999 in HTML, 9999
    // in text and XML, and the whole of it in CSV.
    void cellsAreCutToTheWritersLimit_data()
    {
        QTest::addColumn<ReportFormat>("format");
        QTest::addColumn<int>("kept");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("html") << ReportFormat::Html << 999 << QByteArray("<td>")
                              << QByteArray("</td>");
        QTest::newRow("text") << ReportFormat::Text << 9999 << QByteArray("Host Name: ")
                              << QByteArray("\r\n");
        QTest::newRow("xml") << ReportFormat::Xml << 9999 << QByteArray("<hostname>")
                             << QByteArray("</hostname>");
        QTest::newRow("csv, whole cell")
            << ReportFormat::Csv << 10005 << QByteArray(",") << QByteArray(",");
    }
    void cellsAreCutToTheWritersLimit()
    {
        QFETCH(ReportFormat, format);
        QFETCH(int, kept);
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        // Two-byte characters: a cut counts characters and never splits one.
        std::string name;
        // Makes 20010 bytes. A limit of 999 bytes instead of characters would end the HTML cell
        // after 499 letters and half of the next.
        for (int i = 0; i < 10005; ++i) {
            name += "\xC3\xA9";
        }
        QTemporaryDir directory;
        const QString path = directory.filePath("report");
        QVERIFY(writeReport(format, path.toStdString(),
                            {{"10.0.0.1", name, "00-00-00-00-00-01", "d"}}));
        QByteArray cell;
        for (int i = 0; i < kept; ++i) {
            cell += "\xC3\xA9";
        }
        // The closing text must follow the last kept character directly, so a cell cut too late
        // fails as well as one cut too early.
        QVERIFY(readAll(path).contains(QByteArray(before + cell + after)));
    }

    void lineFeedsInCellsAreStoredAsCrLf()
    {
        QTemporaryDir directory;
        const QString path = directory.filePath("report.txt");
        QVERIFY(writeReport(ReportFormat::Text, path.toStdString(),
                            {{"10.0.0.1", "name", "00-00-00-00-00-01", "first\nsecond"}}));
        QVERIFY(readAll(path).contains("\r\n Description: first\r\nsecond\r\n---"));
    }

    void markupReportsHoldOnlyWhatXmlAllows_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("written");
        // U+FFFD in UTF-8, the replacement character expected wherever something in the name
        // cannot be kept.
        const QByteArray fffd("\xEF\xBF\xBD");
        QTest::newRow("control character from a hosts file")
            << QByteArray("a\x01z") << QByteArray("a" + fffd + "z");
        QTest::newRow("escape and unit separator")
            << QByteArray("\x1B[0m\x1F") << QByteArray(fffd + "[0m" + fffd);
        QTest::newRow("vertical tab and form feed")
            << QByteArray("\x0B\x0C") << QByteArray(fffd + fffd);
        // The length is given because the literal would otherwise end at its zero byte, leaving
        // just "a".
        QTest::newRow("zero byte") << QByteArray("a\0z", 3) << QByteArray("a" + fffd + "z");
        // U+FFFF is well-formed UTF-8, yet XML 1.0 does not allow it, so decoding alone would not
        // catch it.
        QTest::newRow("noncharacter U+FFFF")
            << QByteArray("x\xEF\xBF\xBF") << QByteArray("x" + fffd);
        QTest::newRow("byte that is not UTF-8")
            << QByteArray("caf\xE9") << QByteArray("caf" + fffd);
        // Surrogates are not valid in UTF-8, and each of the three bytes gets its own replacement
        // character.
        QTest::newRow("encoded surrogate")
            << QByteArray("\xED\xA0\x80") << QByteArray(fffd + fffd + fffd);
        QTest::newRow("tab stays") << QByteArray("a\tz") << QByteArray("a\tz");
        QTest::newRow("the four entities")
            << QByteArray("<&>\"") << QByteArray("&lt;&amp;&gt;&quot;");
        // The literal is broken before the d because a hex escape takes in every hex digit after
        // it: "\xB3d" would be read as one number.
        QTest::newRow("letters beyond ASCII stay") << QByteArray("\xC5\x81\xC3\xB3"
                                                                 "d\xC5\xBA \xF0\x9F\x96\xA8")
                                                   << QByteArray("\xC5\x81\xC3\xB3"
                                                                 "d\xC5\xBA \xF0\x9F\x96\xA8");
    }
    void markupReportsHoldOnlyWhatXmlAllows()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, written);
        const Rows rows{{"192.168.1.5", name.toStdString(), "02-00-00-00-00-05", "printer"}};
        const QByteArray xml = QByteArray::fromStdString(composeXmlReport(rows, fixedConstants()));
        QXmlStreamReader reader(xml);
        // atEnd() also turns true at an error, so the loop ends for broken markup too and the
        // check after it reports what was wrong.
        while (!reader.atEnd()) {
            reader.readNext();
        }
        QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
        QVERIFY(xml.contains(QByteArray("<hostname>" + written + "</hostname>")));
        const QByteArray html =
            QByteArray::fromStdString(composeHtmlReport(rows, fixedConstants(), FixedBannerPath));
        QVERIFY(html.contains(QByteArray("<td>" + written + "</td>")));
    }

    void bannerPathIsPercentEncodedInItsUrl()
    {
        const std::string path =
            "/home/Zo\xC3\xAB Fox/#1 & \"x\" 100%/.cache/trellion/Trellion_banner_5.0.bmp";
        // A bare "#" would start a fragment, "%" an escape, and a quote would end the attribute:
        // "#1" becomes "%231" and "100%" becomes "100%25", while the slashes stay.
        const QByteArray url =
            "file:///home/Zo%C3%AB%20Fox/%231%20%26%20%22x%22%20100%25/.cache/trellion/"
            "Trellion_banner_5.0.bmp";
        const QByteArray html =
            QByteArray::fromStdString(composeHtmlReport({}, fixedConstants(), path));
        QVERIFY(html.contains(QByteArray("<img src=\"" + url + "\"")));
        // Decoding the expected URL must give back the path, which proves the typed URL itself
        // right.
        QCOMPARE(QUrl::fromEncoded(url).toLocalFile(), QString::fromStdString(path));
    }

    void fileThatCannotBeCreated_data()
    {
        QTest::addColumn<ReportFormat>("format");
        QTest::addColumn<QString>("kind");
        for (const ReportFormat format : AllFormats) {
            for (const char* kind : {"missing directory", "directory", "read-only file"}) {
                QTest::addRow("%s%s", kind, suffix(format)) << format << QString::fromLatin1(kind);
            }
        }
    }
    void fileThatCannotBeCreated()
    {
        QFETCH(ReportFormat, format);
        QFETCH(QString, kind);
        QTemporaryDir directory;
        QString path;
        QByteArray before;
        if (kind == "missing directory") {
            path = directory.filePath("missing/report");
        } else if (kind == "directory") {
            path = directory.filePath("folder");
            QVERIFY(QDir(directory.path()).mkdir("folder"));
        } else {
            // Permission bits do not stop root, so the writing would succeed and the case could
            // not be tested.
            if (::geteuid() == 0) {
                QSKIP("root writes read-only files; run as an ordinary user");
            }
            path = directory.filePath("locked");
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("previous report");
            file.close();
            QVERIFY(file.setPermissions(QFile::ReadOwner));
            before = "previous report";
        }
        int bannerRequests = 0;
        QVERIFY(!writeReport(format, path.toStdString(), hostRows(), &bannerRequests));
        // The banner must not be asked for when the report's file cannot be opened, so a failed
        // report prepares none.
        QCOMPARE(bannerRequests, 0);
        // A failure leaves no trace: the missing directory is not made, the folder stays empty,
        // and the locked file keeps its old bytes.
        if (kind == "missing directory") {
            QVERIFY(!QFileInfo::exists(directory.filePath("missing")));
        } else if (kind == "directory") {
            QVERIFY(QDir(path).isEmpty());
        } else {
            QCOMPARE(readAll(path), before);
        }
    }

    void fullDiskIsReportedAsFailure_data()
    {
        QTest::addColumn<ReportFormat>("format");
        for (const ReportFormat format : AllFormats) {
            QTest::addRow("%s", suffix(format)) << format;
        }
    }
    void fullDiskIsReportedAsFailure()
    {
        QFETCH(ReportFormat, format);
        if (::access("/dev/full", W_OK) != 0) {
            QSKIP("/dev/full is not available");
        }
        // /dev/full opens normally but refuses writes for lack of space, so here the failure comes
        // while writing or closing, not at the opening.
        QVERIFY(!writeReport(format, "/dev/full", hostRows()));
    }

    void typeList()
    {
        QCOMPARE(ReportTypes.size(), std::size_t(4));
        const char* labels[] = {"HTML File (*.html)", "Text File (*.txt)", "XML File (*.xml)",
                                "CSV File (*.csv)"};
        // Indexes count from 1 and match the format's own number; 0 and 5 are just outside and
        // give nothing.
        for (int index = 1; index <= 4; ++index) {
            const std::optional<ReportType> type = reportTypeAt(index);
            QVERIFY(type);
            QCOMPARE(static_cast<int>(type->format), index);
            QCOMPARE(std::string(type->label), std::string(labels[index - 1]));
            QCOMPARE(type->viewer, index == 1 ? ReportViewer::Browser : ReportViewer::TextEditor);
        }
        QVERIFY(!reportTypeAt(0));
        QVERIFY(!reportTypeAt(5));
        QCOMPARE(std::string(ReportInitialName), std::string("TrellionReport"));
    }

    void finalPath_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<int>("typeIndex");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no extension")
            << "/home/ann/TrellionReport" << 1 << "/home/ann/TrellionReport.html";
        QTest::newRow("own extension") << "/home/ann/report.xml" << 3 << "/home/ann/report.xml";
        QTest::newRow("other type's extension")
            << "/home/ann/hosts.csv" << 1 << "/home/ann/hosts.html";
        QTest::newRow("last extension only") << "/home/ann/a.b.c" << 2 << "/home/ann/a.b.txt";
        // The dot belongs to the directory, not to the name, so the extension is appended to
        // hosts.
        QTest::newRow("dot in a directory")
            << "/home/ann/v1.2/hosts" << 4 << "/home/ann/v1.2/hosts.csv";
        QTest::newRow("upper case") << "/home/ann/HOSTS.CSV" << 4 << "/home/ann/HOSTS.csv";
        QTest::newRow("trailing dot") << "/home/ann/hosts." << 2 << "/home/ann/hosts.txt";
        // A leading dot counts as the start of an extension, so the whole name is replaced by the
        // new one.
        QTest::newRow("dot name") << "/home/ann/.hosts" << 2 << "/home/ann/.txt";
        // Text with a space in it is not taken for an extension, so the new one is added after "my
        // hosts".
        QTest::newRow("space after the dot")
            << "/home/ann/net.my hosts" << 3 << "/home/ann/net.my hosts.xml";
        QTest::newRow("space before the dot")
            << "/home/ann/my hosts.txt" << 4 << "/home/ann/my hosts.csv";
        QTest::newRow("non-ASCII")
            << "/home/ann/\u00e9t\u00e9.txt" << 1 << "/home/ann/\u00e9t\u00e9.html";
    }
    void finalPath()
    {
        QFETCH(QString, chosen);
        QFETCH(int, typeIndex);
        QFETCH(QString, expected);
        const std::optional<ReportType> type = reportTypeAt(typeIndex);
        QVERIFY(type);
        QCOMPARE(QString::fromStdString(reportFinalPath(chosen.toStdString(), *type)), expected);
    }
};

QTEST_GUILESS_MAIN(TestReportWriters)
#include "test_report_writers.moc"
