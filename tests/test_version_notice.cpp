/*
 * Tests how the main window shows the notice of a newer version while the check runs on a thread
 * of its own. Window replaces the service that starts the check, so initialise() launches a worker
 * which fetches, searches and hands its notice to the window's sink. The loopback server lives on
 * the GUI thread, so a test has to serve events until the worker is done, and only then join it.
 */
#include "fakes/fake_services.h"
#include "support/loopback_http_server.h"
#include "support/version_fetches.h"
#include "ui/controls/address_field.h"
#include "ui/main_window.h"
#include "update/version_download.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <atomic>
#include <thread>

using namespace trellion;
using namespace trellion::ui;
using namespace trellion::update;
using testing::fromLoopback;
using testing::httpReply;
using testing::LoopbackHttpServer;
using testing::serving;

namespace {

const QString Notice51 = QStringLiteral("New Version 5.1 is Available, Download Now");

QByteArray versionDocument(const QByteArray& version)
{
    return "<product_versions><product><name>Trellion</name><version>" + version +
           "</version></product></product_versions>";
}

// The main window with fake services, whose version check runs on a thread the test can join,
// so it knows when the worker has done all it will do.
struct Window
{
    // Declared before the dialog and therefore destroyed after it, since the dialog works with
    // services taken from here.
    testing::FakeServices fakes;
    std::unique_ptr<MainWindow> dialog;
    std::thread worker;
    std::atomic<int> announcements{0};
    std::atomic<bool> checkEnded{false};
    // Needs no atomic: it is written on the GUI thread, before the worker exists.
    bool manualWhenCheckStarted = false;

    explicit Window(VersionDocumentFetch fetch)
    {
        WindowServices services = fakes.services();
        services.startVersionCheck = [this, fetch](VersionNoticeSink announce) {
            // Relies on the check being started by initialise(), after the constructor has
            // assigned dialog, and not while MainWindow is still being built.
            manualWhenCheckStarted = dialog->ManualRadio->isChecked();
            prepareVersionDownloads();
            // The fetch and the sink are copied into the thread, because the parameter is gone
            // once this function returns.
            worker = std::thread([this, fetch, announce] {
                VersionCheckThread(fetch, [&](std::string notice) {
                    // Counted before the sink is called, so a notice the window refuses still
                    // shows up in the count.
                    ++announcements;
                    announce(std::move(notice));
                });
                checkEnded = true;
            });
        };
        dialog = std::make_unique<MainWindow>(std::move(services));
    }
    ~Window()
    {
        // A failed check may leave a test before finishCheck(), and destroying a joinable thread
        // would terminate the program.
        if (worker.joinable()) {
            worker.join();
        }
    }
    // Waits for the worker to end (serving events meanwhile, a loopback server among them), then
    // lets the window take whatever the worker posted.
    void finishCheck()
    {
        while (!checkEnded) {
            QTest::qWait(5);
        }
        worker.join();
        QCoreApplication::processEvents();
    }
    QString notice() const { return dialog->VersionNoticeLink->text(); }
};

} // namespace

class TestVersionNotice final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
            qunsetenv(name);
        }
    }

    void noticeShowsWhatTheDocumentLists_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("notice");
        QTest::newRow("newer") << versionDocument("5.1") << Notice51;
        QTest::newRow("ours") << versionDocument("5.0") << QString();
        QTest::newRow("no reply") << QByteArray() << QString();
    }
    void noticeShowsWhatTheDocumentLists()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, notice);
        Window window(serving(reply));
        QVERIFY(window.dialog->initialise());
        window.finishCheck();
        QCOMPARE(window.notice(), notice);
    }

    void checkRunsLastAndNeverHoldsUpTheWindow()
    {
        LoopbackHttpServer server({}, LoopbackHttpServer::Ending::Hold);
        Window window(fromLoopback(server.port()));
        // Makes the saved mode manual, so a checked ManualRadio at the start of the check proves
        // that the settings were already loaded.
        window.fakes.settings.numbers["Automatic"] = 0;
        QVERIFY(window.dialog->initialise());
        QVERIFY(window.manualWhenCheckStarted); // the saved settings were loaded before
        window.dialog->show();
        QTRY_COMPARE(server.requests().size(), 1);

        // The server sits on the request; the window goes on working meanwhile.
        QTest::mouseClick(window.dialog->AutomaticRadio, Qt::LeftButton);
        QVERIFY(window.dialog->AutomaticRadio->isChecked());
        QVERIFY(!window.dialog->RangeStartAddress->isEnabled());
        QVERIFY(window.notice().isEmpty());

        server.answerHeld(httpReply(versionDocument("5.1")));
        // The notice comes from another thread and needs the event loop to reach the label, hence
        // the repeated attempts.
        QTRY_COMPARE(window.notice(), Notice51);
        QCOMPARE(window.announcements.load(), 1);
    }

    void closingWhileTheRequestHangs_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("window closed") << false;
        QTest::newRow("window destroyed") << true;
    }
    void closingWhileTheRequestHangs()
    {
        QFETCH(bool, destroy);
        LoopbackHttpServer server({}, LoopbackHttpServer::Ending::Hold);
        Window window(fromLoopback(server.port()));
        QVERIFY(window.dialog->initialise());
        window.dialog->show();
        QTRY_COMPARE(server.requests().size(), 1);

        // Turns null by itself when the label is destroyed, so it can be examined after the window
        // is gone.
        QPointer<QLabel> label = window.dialog->VersionNoticeLink;
        if (destroy) {
            // The worker still holds the sink it was given and calls it after this point, when the
            // window no longer exists.
            window.dialog.reset(); // without closing first: the hardest case
        } else {
            QTest::mouseClick(window.dialog->CloseButton, Qt::LeftButton);
            QVERIFY(!window.dialog->isVisible());
        }
        // The late answer announces a newer version, and the window takes none of it.
        server.answerHeld(httpReply(versionDocument("5.1")));
        window.finishCheck();
        // Proves that the worker did deliver its notice, so the empty label below is the closed
        // window's doing and not a check that found nothing.
        QCOMPARE(window.announcements.load(), 1);
        QCOMPARE(label.isNull(), destroy);
        if (!destroy) {
            QVERIFY(label->text().isEmpty());
        }
    }
};

// Widgets need a full QApplication, which the guiless variant of this macro does not create.
QTEST_MAIN(TestVersionNotice)
#include "test_version_notice.moc"
