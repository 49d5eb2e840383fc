// The program's own version check inside the network lab (tests/lab/lab.sh): the lab's name server
// resolves the update host to the lab's web host, which serves the version document from the
// directory given as the first argument. Only runs inside the lab: anywhere else it would ask the
// real update host, so it skips (exit code 77) unless the lab's control command is set.
#include "product_constants.h"
#include "ui/controls/address_field.h"
#include "ui/main_window.h"
#include "ui/window_services.h"
#include "update/version_download.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <thread>

using namespace trellion;
using namespace trellion::ui;
using namespace trellion::update;

namespace {

const QString WebHost = QStringLiteral("198.51.100.80");

// The main window with the system's services, as the program builds it; only the version check's
// thread is joined at the end instead of detached, so each case knows when the check is over.
struct LabWindow
{
    std::unique_ptr<MainWindow> dialog;
    std::thread worker;
    std::atomic<bool> checkEnded{false};

    LabWindow()
    {
        WindowServices services = systemWindowServices();
        services.startVersionCheck = [this](VersionNoticeSink announce) {
            prepareVersionDownloads();
            worker = std::thread([this, announce] {
                VersionCheckThread(fetchFromUpdateHost, announce);
                checkEnded = true;
            });
        };
        dialog = std::make_unique<MainWindow>(std::move(services));
    }
    ~LabWindow()
    {
        if (worker.joinable()) {
            worker.join();
        }
    }
    // Serves the window's events until the check is over (bounded by the check's own time-outs),
    // calling meanwhile between rounds; then delivers what the check posted.
    void finishCheck(const std::function<void()>& meanwhile = {})
    {
        while (!checkEnded) {
            if (meanwhile) {
                meanwhile();
            }
            QTest::qWait(20);
        }
        worker.join();
        QCoreApplication::processEvents();
    }
    QString notice() const { return dialog->VersionNoticeLink->text(); }
};

int labControl(const QStringList& arguments)
{
    return QProcess::execute(qEnvironmentVariable("TRELLION_LAB_CTL"),
                             QStringList{QStringLiteral("ctl")} + arguments);
}

} // namespace

class TestLabVersionCheck final : public QObject
{
    Q_OBJECT
public:
    explicit TestLabVersionCheck(QString webDir) : m_webDir(std::move(webDir)) {}

private Q_SLOTS:
    void noticeFollowsTheServedVersion_data()
    {
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<QString>("notice");
        QTest::newRow("newer") << QByteArray("5.1")
                               << QStringLiteral("New Version 5.1 is Available, Download Now");
        QTest::newRow("ours") << QByteArray("5.0") << QString();
    }
    void noticeFollowsTheServedVersion()
    {
        QFETCH(QByteArray, version);
        QFETCH(QString, notice);
        QFile served(m_webDir + QStringLiteral("/product_versions.xml"));
        QVERIFY(served.open(QIODevice::WriteOnly | QIODevice::Truncate));
        served.write("<?xml version=\"1.0\"?>\n<product_versions>\n"
                     "  <product><name>Quillet</name><version>9.9</version></product>\n"
                     "  <product><name>Trellion</name><version>" +
                     version + "</version></product>\n</product_versions>\n");
        served.close();
        served.setPermissions(served.permissions() | QFileDevice::ReadOther |
                              QFileDevice::ReadGroup);

        LabWindow window;
        QVERIFY(window.dialog->initialise());
        window.dialog->show();
        window.finishCheck();
        QCOMPARE(window.notice(), notice);
    }

    void webHostDown()
    {
        QCOMPARE(labControl({QStringLiteral("web-stop"), WebHost}), 0);
        LabWindow window;
        QVERIFY(window.dialog->initialise());
        window.dialog->show();
        // The window keeps working while the check fails: clicks take effect, timers fire.
        int clicks = 0;
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(10);
        window.finishCheck([&] {
            QRadioButton* radio =
                (clicks++ % 2 == 0) ? window.dialog->ManualRadio : window.dialog->AutomaticRadio;
            QTest::mouseClick(radio, Qt::LeftButton);
            QVERIFY(radio->isChecked());
        });
        QTest::qWait(50);
        QVERIFY(ticks > 0);
        QVERIFY(window.notice().isEmpty());
        QCOMPARE(labControl({QStringLiteral("web-start"), WebHost, m_webDir}), 0);
    }

private:
    QString m_webDir;
};

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("TRELLION_LAB_CTL") || argc < 2) {
        std::fputs("test_lab_version_check runs only inside the network lab (tests/lab/lab.sh), "
                   "with the served directory as its argument\n",
                   stderr);
        return 77;
    }
    const QString webDir = QString::fromLocal8Bit(argv[1]);
    // The lab has no proxy; the user's settings go to a directory of this run.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
        qunsetenv(name);
    }
    QTemporaryDir settingsHome;
    qputenv("XDG_CONFIG_HOME", settingsHome.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Corvalis"));
    QApplication::setApplicationName(QStringLiteral("Trellion"));
    TestLabVersionCheck test(webDir);
    QStringList testArguments{QString::fromLocal8Bit(argv[0])};
    for (int i = 2; i < argc; ++i) {
        testArguments << QString::fromLocal8Bit(argv[i]);
    }
    return QTest::qExec(&test, testArguments);
}

#include "test_lab_version_check.moc"
