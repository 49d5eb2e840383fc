/*
 * Runs the main window's report command against fakes: a test fills the results, presets the save
 * dialog's answer, triggers the command and then checks the files on disk, the viewer launched and
 * the errors shown. Expected contents mostly come from calling the report composers directly with
 * the same rows, so it is the path from dialog to file that is tested rather than the layouts. The
 * banner image lies outside the temporary folders and outlives a test, so it is removed before
 * each one.
 */
#include "fakes/window_fixture.h"
#include "report/report_writers.h"
#include "ui/main_window.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace trellion;
using namespace trellion::report;
using namespace trellion::results;
using namespace trellion::scan;

namespace {

struct Window : testing::WindowFixture
{
    Window() { start(); }

    // A host as the probes report it: address, name, MAC and description.
    void addRow(const QStringList& cells)
    {
        const Ipv4 host = ipv4FromText(cells[0].toStdString());
        // The cells are read by index, so four are needed even when one is empty. Cells 0 and 2 go
        // in when the host is found, cells 1 and 3 when it is finished.
        dialog->results().addFoundHost(host, cells[2].toStdString());
        dialog->results().finishHost(host, cells[1].toStdString(), cells[3].toStdString());
    }
    // Call this before OnReport(). The index counts from 1 in the order of the dialog's labels, so
    // 1 is HTML and 4 is CSV; 0 and 5 match no entry.
    void choose(const QString& path, int typeIndex)
    {
        fakes.saveDialog.answer = ui::SaveChoice{path.toStdString(), typeIndex};
    }
};

// A file that cannot be opened reads as empty, so a missing report fails the comparison with its
// expected text.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString bannerPath()
{
    // The environment is read on each call, so the variable has to be set before init() runs;
    // unset, the path would start at /trellion.
    return QFile::decodeName(qgetenv("XDG_CACHE_HOME")) + "/trellion/Trellion_banner_5.0.bmp";
}

// These rows both fill the window and feed the composers, so a change here reaches both sides,
// except in rowsFollowTheListsOrder(), which spells the values out.
const std::vector<ReportRow> Rows = {
    {"192.168.1.1", "gateway", "00-1A-2B-3C-4D-5E", "This is Your Router/Modem"},
    {"192.168.1.37", "Labhost", "00-1A-2B-3C-4D-60", "This is Your Local System"},
};

void addRows(Window& window)
{
    for (const ReportRow& row : Rows) {
        window.addRow({QString::fromStdString(row[0]), QString::fromStdString(row[1]),
                       QString::fromStdString(row[2]), QString::fromStdString(row[3])});
    }
}

} // namespace

class TestReportCommand final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // This runs before each data row too; a banner left by an HTML row would fail the rows that
    // expect none.
    void init() { QFile::remove(bannerPath()); }

    void reportButtonAsksForAFileAndCancelWritesNothing()
    {
        Window window;
        addRows(window);
        // A click on a disabled button does nothing. The other tests call OnReport() directly and
        // skip this.
        window.dialog->ReportButton->setEnabled(true);
        QTest::mouseClick(window.dialog->ReportButton, Qt::LeftButton);
        QCOMPARE(window.fakes.saveDialog.asked, 1);
        QCOMPARE(window.fakes.saveDialog.initialName, std::string("TrellionReport"));
        const std::vector<std::string> labels = {"HTML File (*.html)", "Text File (*.txt)",
                                                 "XML File (*.xml)", "CSV File (*.csv)"};
        QVERIFY(window.fakes.saveDialog.typeLabels == labels);
        QVERIFY(window.fakes.opener.opened.isEmpty());
        QVERIFY(window.fakes.messages.errors.isEmpty());
        // The banner may not be made before the dialog has been answered.
        QVERIFY(!QFileInfo::exists(bannerPath()));
    }

    void typeChoosesExtensionWriterAndViewer_data()
    {
        QTest::addColumn<int>("typeIndex");
        QTest::addColumn<QString>("chosen");
        // The expected type, counted from 1; it differs from typeIndex when that names no entry,
        // as with 5 and hosts.txt, which give 2.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("viewer");
        // The typed extension is replaced by the chosen type's.
        QTest::newRow("1 html") << 1 << "hosts.csv" << 1 << "hosts.html"
                                << "browser";
        QTest::newRow("2 text") << 2 << "hosts.csv" << 2 << "hosts.txt"
                                << "editor";
        QTest::newRow("3 xml") << 3 << "hosts.csv" << 3 << "hosts.xml"
                               << "editor";
        QTest::newRow("4 csv") << 4 << "hosts.csv" << 4 << "hosts.csv"
                               << "editor";
        // A dialog that names no entry of the list (its filter spelled otherwise): the
        // file's extension decides, and without one of ours the report is HTML.
        QTest::newRow("0, typed .csv") << 0 << "hosts.csv" << 4 << "hosts.csv"
                                       << "editor";
        // The extension is matched without regard to case, and the file still gets the lower-case
        // one.
        QTest::newRow("0, typed .XML") << 0 << "hosts.XML" << 3 << "hosts.xml"
                                       << "editor";
        QTest::newRow("5, typed .txt") << 5 << "hosts.txt" << 2 << "hosts.txt"
                                       << "editor";
        QTest::newRow("0, no extension") << 0 << "hosts" << 1 << "hosts.html"
                                         << "browser";
        // An unknown extension is replaced, not kept: hosts.html, not hosts.pdf.html.
        QTest::newRow("0, another extension") << 0 << "hosts.pdf" << 1 << "hosts.html"
                                              << "browser";
    }
    void typeChoosesExtensionWriterAndViewer()
    {
        QFETCH(int, typeIndex);
        QFETCH(QString, chosen);
        QFETCH(int, type);
        QFETCH(QString, fileName);
        QFETCH(QString, viewer);
        Window window;
        addRows(window);
        QTemporaryDir directory;
        window.choose(directory.filePath(chosen), typeIndex);
        window.dialog->OnReport();
        const QString path = directory.filePath(fileName);
        // The whole listing is compared, so a second file under the typed name would fail as well.
        // Hidden files are not listed.
        QCOMPARE(QDir(directory.path()).entryList(QDir::Files), QStringList{fileName});
        QCOMPARE(window.fakes.opener.opened, QStringList{viewer + ":" + path});
        QVERIFY(window.fakes.messages.errors.isEmpty());

        const ReportConstants constants = productReportConstants();
        const std::string expected[] = {
            composeHtmlReport(Rows, constants, bannerPath().toStdString()),
            composeTextReport(Rows, constants), composeXmlReport(Rows, constants),
            composeCsvReport(Rows)};
        // Types count from 1 and the array from 0: type 4 reads expected[3], the CSV text.
        QCOMPARE(readAll(path), QByteArray::fromStdString(expected[type - 1]));
        // Only the HTML report needs the banner.
        QCOMPARE(QFileInfo::exists(bannerPath()), type == 1);
    }

    void htmlReportShowsTheBanner()
    {
        Window window;
        addRows(window);
        QTemporaryDir directory;
        window.choose(directory.filePath("TrellionReport"), 1);
        window.dialog->OnReport();
        const QByteArray html = readAll(directory.filePath("TrellionReport.html"));
        QVERIFY(html.contains(
            QByteArray("<img src=\"file://" + QFile::encodeName(bannerPath()) + "\"")));
        const QImage banner(bannerPath());
        // An image that could not be loaded has size 0 x 0, so a missing banner fails here before
        // any pixel is read.
        QCOMPARE(banner.size(), QSize(705, 100));
        // Top left is white, the green rule runs along the bottom: the file is not upside down.
        QCOMPARE(banner.pixelColor(0, 0), QColor(Qt::white));
        // Row 99 is the last of 100. White or grey has equal red and green, so the margin of 60
        // rules both out.
        QVERIFY(banner.pixelColor(0, 99).green() > banner.pixelColor(0, 99).red() + 60);
    }

    void rowsFollowTheListsOrder()
    {
        Window window;
        addRows(window);
        window.addRow({"192.168.1.5", "printer", "00-1A-2B-3C-4D-61", ""});
        // Move the last row to the top, as a sort would; the list follows.
        window.dialog->results().reorder({2, 0, 1});
        // Each number given to reorder() is the old index of the row now in that place: old row 2,
        // the printer, comes first, then 0 and 1.
        QCOMPARE(window.dialog->ResultsList->itemText(0, 0), QString("192.168.1.5"));
        QTemporaryDir directory;
        window.choose(directory.filePath("order"), 4);
        window.dialog->OnReport();
        // An empty description leaves nothing after the last comma, while a filled one is quoted.
        QCOMPARE(
            readAll(directory.filePath("order.csv")),
            QByteArray("Host IP Address,Host Name,Host MAC Address,Description\r\n"
                       "192.168.1.5,printer,00-1A-2B-3C-4D-61,\r\n"
                       "192.168.1.1,gateway,00-1A-2B-3C-4D-5E,\"This is Your Router/Modem\"\r\n"
                       "192.168.1.37,Labhost,00-1A-2B-3C-4D-60,\"This is Your Local System\"\r\n"));
    }

    void failingWriterShowsItsMessageAndOpensNothing_data()
    {
        QTest::addColumn<int>("typeIndex");
        QTest::addColumn<QString>("message");
        QTest::newRow("html") << 1
                              << "Failed to create file for exporting the scanned results.\n"
                                 "Make sure you have specified valid file path.";
        QTest::newRow("text") << 2
                              << "Failed to create file for saving the Trellion report.\n"
                                 "Make sure you have specified valid file path.";
        // This differs from the text report's message only in the capital R of Report, so the two
        // cannot share a string.
        QTest::newRow("xml") << 3
                             << "Failed to create file for saving the Trellion Report.\n"
                                "Make sure you have specified valid file path.";
        QTest::newRow("csv") << 4
                             << "Failed to create CSV file for exporting the scanning results.\n"
                                "Make sure you have specified valid file path.";
    }
    void failingWriterShowsItsMessageAndOpensNothing()
    {
        QFETCH(int, typeIndex);
        QFETCH(QString, message);
        Window window;
        addRows(window);
        QTemporaryDir directory;
        // The folder "missing" does not exist and must not be created, so each type fails at
        // making its file.
        window.choose(directory.filePath("missing/hosts"), typeIndex);
        window.dialog->OnReport();
        QCOMPARE(window.fakes.messages.errors, QStringList{message});
        QVERIFY(window.fakes.opener.opened.isEmpty());
        QVERIFY(QDir(directory.path()).isEmpty());
        // This matters for the HTML row: a report that cannot be created must not leave a banner
        // behind.
        QVERIFY(!QFileInfo::exists(bannerPath()));
    }
};

// The Q_OBJECT class is defined in this source, so its generated moc code has to be included below
// it for the test to link.
QTEST_MAIN(TestReportCommand)
#include "test_report_command.moc"
