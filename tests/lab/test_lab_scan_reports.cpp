// The window's three report formats from trellion-scan are the window's own, byte for byte:
// in the lab, the real main window sweeps the automatic range and saves an HTML, a text and an
// XML report through its Report button; trellion-scan then sweeps the same range and writes
// the same formats; the files must be identical. Lab (tests/CMakeLists.txt):
//   --gateway-name gateway.lab.test --host 198.51.100.7=printer --host 198.51.100.8=9lives.lab.test
//   --mdns 198.51.100.9=camera.local --mac 198.51.100.10=00:00:0c:12:34:56
// Both name the mDNS-only host as the window's Name column does; the registered vendor is what
// trellion-scan knows beyond the window's columns and stays out of these formats.
#include "fakes/fake_services.h"
#include "support/inside_lab.h"
#include "ui/main_window.h"
#include "ui/window_services.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

using namespace trellion;
using namespace trellion::ui;

namespace {

constexpr int RunTimeout = 30000; // ms; a sweep meeting stale kernel entries takes ~8.3 s

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A click where the user clicks: on the top-level window, so Qt's hit-testing finds the button.
void click(QWidget& window, QWidget& button)
{
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      button.mapTo(&window, button.rect().center()));
}

} // namespace

class TestLabScanReports final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void scanReportsAreTheWindowsReports()
    {
        testing::RecordingMessages messages;
        testing::ScriptedSaveDialog saveDialog;
        testing::RecordingOpener opener;
        WindowServices services = systemWindowServices();
        services.messages = &messages;
        services.saveDialog = &saveDialog;
        services.opener = &opener;
        services.startVersionCheck = {};
        MainWindow dialog(std::move(services));
        QVERIFY(dialog.initialise());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(dialog.AutomaticRadio->isChecked());

        click(dialog, *dialog.StartStopButton);
        QTRY_COMPARE_WITH_TIMEOUT(messages.informations.size(), 1, RunTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(dialog.ReportButton->isEnabled(), RunTimeout);
        QCOMPARE(dialog.ResultsList->itemCount(), 7); // .1 .7 .8 .9 .10 .20 .53

        QTemporaryDir directory;
        QVERIFY(directory.isValid());
        const struct
        {
            int typeIndex;
            const char* format;
        } types[] = {{1, "html"}, {2, "txt"}, {3, "xml"}};
        for (const auto& type : types) {
            const QString windowPath = directory.filePath(QString("window.") + type.format);
            saveDialog.answer = ui::SaveChoice{windowPath.toStdString(), type.typeIndex};
            click(dialog, *dialog.ReportButton);
            QVERIFY2(QFile::exists(windowPath), type.format);

            const QString scanPath = directory.filePath(QString("scan.") + type.format);
            QProcess scan;
            scan.start(TRELLION_SCAN_PROGRAM, {"--format", type.format, "--output", scanPath});
            QVERIFY(scan.waitForFinished(RunTimeout));
            QCOMPARE(scan.exitCode(), 0);
            QCOMPARE(scan.readAllStandardError(), QByteArray());
            const QByteArray fromWindow = readAll(windowPath);
            // The mDNS-only host is named in both, as the window's Name column names it.
            QVERIFY(fromWindow.contains("198.51.100.10") && fromWindow.contains("Printer") &&
                    fromWindow.contains("Camera.local") && !fromWindow.contains("Cisco"));
            QCOMPARE(readAll(scanPath), fromWindow);
        }
        QVERIFY(messages.errors.isEmpty());
    }
};

int main(int argc, char* argv[])
{
    // Never sweep anything but the lab.
    if (!trellion::testing::insideLab()) {
        std::fprintf(stderr, "test_lab_scan_reports: not inside the lab; skipped\n");
        return 77;
    }
    QApplication application(argc, argv);
    TestLabScanReports test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_lab_scan_reports.moc"
