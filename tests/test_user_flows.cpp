// What a user does with the main window, done as the user does it: clicks and keys go to the
// windows' own handles (the main window, the message box, the popup menu, the Save dialog and
// its type list, the About box), never to a widget or a slot. The sweep answers from fakes;
// message boxes, the popup menu, the Save dialog, the About box and the clipboard are the real
// ones.
#include "devices/device_store.h"
#include "fakes/fake_services.h"
#include "platform/settings_store.h"
#include "product_constants.h"
#include "results/host_facts.h"
#include "results/result_columns.h"
#include "support/golden_rows.h"
#include "support/window_input.h"
#include "ui/about_box.h"
#include "ui/controls/address_field.h"
#include "ui/controls/hyperlink_label.h"
#include "ui/main_window.h"
#include "ui/platform/clipboard.h"
#include "ui/platform/message_presenter.h"
#include "ui/platform/save_dialog.h"
#include "ui/results/results_list_view.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <atomic>
#include <thread>

using namespace trellion;
using namespace trellion::results;
using namespace trellion::scan;
using namespace trellion::ui;
using testing::clickOn;
using testing::WhenShown;

namespace {

// The main window with fakes for the network and the opener, and the real dialogs.
struct UserWindow
{
    testing::FakeServices fakes;
    std::unique_ptr<MainWindow> dialog;
    QStringList messages; // texts of the message boxes, as they were shown
    testing::StuckModalGuard guard;
    std::unique_ptr<WhenShown<QMessageBox>> answer;

    // `settings`: where the window keeps its settings (the fakes' memory when none);
    // `storePath`: the device store its sweeps are recorded in (none when empty).
    explicit UserWindow(platform::SettingsStore* settings = nullptr, const QString& storePath = {})
    {
        fakes.adapters.table = std::vector<platform::AdapterRecord>{
            testing::adapter(2, "192.168.1.37", "255.255.255.0", "192.168.1.1")};
        fakes.hostNames.name = "labhost";
        fakes.resolver = std::make_shared<testing::FakeResolver>();
        fakes.resolver->hosts = {{"192.168.1.1", {0, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}},
                                 {"192.168.1.9", {0, 0x1A, 0x2B, 0x3C, 0x4D, 0x09}},
                                 {"192.168.1.37", {0, 0x1A, 0x2B, 0x3C, 0x4D, 0x60}},
                                 {"192.168.1.120", {0, 0x1A, 0x2B, 0x3C, 0x4D, 0x78}}};
        fakes.names = std::make_shared<testing::FakeNames>();
        fakes.names->names = {
            {"192.168.1.1", "gateway"}, {"192.168.1.9", "zeta"}, {"192.168.1.120", "mail"}};
        if (!storePath.isEmpty()) {
            fakes.recording = recording::RecorderSettings{storePath.toStdString(), {}, {}};
        }
        WindowServices services = fakes.services();
        if (settings != nullptr) {
            services.settings = settings;
        }
        services.messages = &ui::systemMessagePresenter();
        services.saveDialog = &ui::systemSaveDialog();
        services.clipboard = &ui::systemClipboard();
        services.runModal = [](QDialog& modal) {
            modal.exec();
        };
        services.runPopupMenu = [](QMenu& menu, const QPoint& at) {
            menu.exec(at);
        };
        dialog = std::make_unique<MainWindow>(std::move(services));
    }

    bool start()
    {
        if (!dialog->initialise()) {
            return false;
        }
        return testing::showActive(*dialog);
    }

    // The next message box is read and dismissed with a click on its OK button.
    void answerNextMessage()
    {
        answer = std::make_unique<WhenShown<QMessageBox>>([this](QMessageBox& box) {
            messages << box.text();
            clickOn(box.button(QMessageBox::Ok));
        });
    }

    // Start Scan clicked, the finish message read and dismissed, the run over.
    bool sweep()
    {
        answerNextMessage();
        clickOn(dialog->StartStopButton);
        return QTest::qWaitFor(
                   [this] { return !messages.isEmpty() && fakes.resolver.use_count() == 1; },
                   20000) &&
               messages.size() == 1;
    }

    QStringList column(int index) const
    {
        QStringList texts;
        for (int row = 0; row < dialog->ResultsList->itemCount(); ++row) {
            texts << dialog->ResultsList->itemText(row, index);
        }
        return texts;
    }

    // Right-clicks the header, then acts on the menu that opens.
    void onHeaderMenu(const std::function<void(QMenu&)>& act)
    {
        const WhenShown<QMenu> menu(act);
        const QHeaderView* header = dialog->ResultsList->header();
        clickOn(header->viewport(), QPoint(header->viewport()->width() / 2, header->height() / 2),
                Qt::RightButton);
        QTRY_VERIFY(menu.ran());
        QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
    }

    // The optional columns the list shows, by caption.
    QStringList shownOptionalColumns() const
    {
        QStringList shown;
        const QHeaderView* header = dialog->ResultsList->header();
        for (const results::ResultColumn& column : results::resultColumns()) {
            const int section = results::columnIndex(column.kind);
            if (column.optionalKey != nullptr && !header->isSectionHidden(section) &&
                header->sectionSize(section) > 0) {
                shown << QString::fromUtf8(column.caption);
            }
        }
        return shown;
    }

    // The whole column lies within the list's visible width.
    bool columnInView(results::ColumnKind kind) const
    {
        const QHeaderView* header = dialog->ResultsList->header();
        const int section = results::columnIndex(kind);
        const int left = header->sectionViewportPosition(section);
        return !header->isSectionHidden(section) && left >= 0 &&
               left + header->sectionSize(section) <= dialog->ResultsList->viewport()->width();
    }

    // Right-clicks the row and acts on its popup menu.
    void onRowMenu(int row, const std::function<void(QMenu&)>& act)
    {
        const WhenShown<QMenu> menu(act);
        ResultsListView* list = dialog->ResultsList;
        clickOn(list->viewport(), list->rowRect(row).center(), Qt::RightButton);
        QTRY_VERIFY(menu.ran());
        QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
    }

    // The middle of a column's header section, in the header's coordinates.
    QPoint headerSection(int index) const
    {
        const QHeaderView* header = dialog->ResultsList->header();
        return {header->sectionViewportPosition(index) + header->sectionSize(index) / 2,
                header->height() / 2};
    }
};

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The golden HTML names a fixed banner file; the real one lives where this user keeps it.
QByteArray withGoldenBanner(QByteArray html)
{
    static const QRegularExpression image(R"(<img src="file://[^"]*")");
    return QString::fromUtf8(html)
        .replace(image, R"(<img src="file:///run/user/1000/trellion/Trellion_banner_5.0.bmp")")
        .toUtf8();
}

} // namespace

class TestUserFlows final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sweepThenTwoHeaderClicksFlipTheOrder()
    {
        UserWindow window;
        QVERIFY(window.start());
        QVERIFY(window.sweep());
        QCOMPARE(window.messages.front(),
                 QString("Scanning is finished. Currently 4 systems are connected to your "
                         "network."));
        QCOMPARE(window.column(0),
                 QStringList({"192.168.1.1", "192.168.1.9", "192.168.1.37", "192.168.1.120"}));
        QHeaderView* header = window.dialog->ResultsList->header();

        clickOn(header, window.headerSection(1));
        const QStringList once = window.column(1);
        QStringList sorted = once;
        std::sort(sorted.begin(), sorted.end());
        QVERIFY2(once == sorted || once == QStringList(sorted.rbegin(), sorted.rend()),
                 qPrintable(once.join(", ")));
        const Qt::SortOrder firstOrder = header->sortIndicatorOrder();
        QCOMPARE(header->sortIndicatorSection(), 1);

        clickOn(header, window.headerSection(1));
        QCOMPARE(window.column(1), QStringList(once.rbegin(), once.rend()));
        QCOMPARE(header->sortIndicatorSection(), 1);
        QVERIFY(header->sortIndicatorOrder() != firstOrder);
    }

    void rightClickCopiesTheRowsAddress()
    {
        UserWindow window;
        QVERIFY(window.start());
        QVERIFY(window.sweep());
        QGuiApplication::clipboard()->clear();
        ResultsListView* list = window.dialog->ResultsList;
        const QRect third = list->rowRect(2);
        QStringList offered;
        const WhenShown<QMenu> chosen([&offered](QMenu& menu) {
            QAction* copy = nullptr;
            for (QAction* action : menu.actions()) {
                offered << action->text();
                if (action->text() == "Copy IP Address") {
                    copy = action;
                }
            }
            if (copy != nullptr) {
                clickOn(&menu, menu.actionGeometry(copy).center());
            }
        });
        clickOn(list->viewport(), third.center(), Qt::RightButton);
        QTRY_VERIFY(chosen.ran());
        QCOMPARE(offered,
                 (QStringList{"Copy IP Address", "Name this device…", "Show All Devices…"}));
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QString("192.168.1.37"));
    }

    // The optional columns come from the header's context menu, off at first, and the next
    // start of the window shows those chosen last, from the same settings file.
    void headerMenuShowsColumnsRememberedAcrossARestart()
    {
        const std::unique_ptr<platform::SettingsStore> firstRun = platform::makeUserSettingsStore();
        QVERIFY(firstRun->writeText("ShownColumns", ""));
        {
            UserWindow window(firstRun.get());
            QVERIFY(window.start());
            QVERIFY(window.sweep());
            QCOMPARE(window.shownOptionalColumns(), QStringList());
            HostFacts facts;
            facts.vendor = "Acme Routers";
            facts.mark = RowMark::GatewayChanged;
            window.dialog->results().setFacts(ipv4FromText("192.168.1.1"), facts);

            QStringList offered;
            // A click on "Vendor".
            window.onHeaderMenu([&offered](QMenu& menu) {
                for (QAction* action : menu.actions()) {
                    offered << action->text();
                    // Below the columns, apart: the Devices window.
                    if (action->isSeparator() || action->text() == "Show All Devices…") {
                        continue;
                    }
                    QVERIFY(action->isCheckable() && !action->isChecked());
                    if (action->text() == "Vendor") {
                        clickOn(&menu, menu.actionGeometry(action).center());
                    }
                }
            });
            QCOMPARE(offered, (QStringList{"Vendor", "Label", "First seen", "Status", "",
                                           "Show All Devices…"}));
            QCOMPARE(window.shownOptionalColumns(), QStringList{"Vendor"});
            // A ticked column is scrolled into view, not left beyond the four that fill it.
            QVERIFY(window.columnInView(results::ColumnKind::Vendor));
            const int vendor = results::columnIndex(results::ColumnKind::Vendor);
            QCOMPARE(window.column(vendor), (QStringList{"Acme Routers", "", "", ""}));
            const int status = results::columnIndex(results::ColumnKind::Status);
            QCOMPARE(window.column(status), (QStringList{"Gateway changed", "", "", ""}));

            // "Status" with the keys: the fourth item, then Enter.
            window.onHeaderMenu([](QMenu& menu) {
                for (int down = 0; down < 4; ++down) {
                    testing::pressKey(menu.windowHandle(), Qt::Key_Down);
                }
                testing::pressKey(menu.windowHandle(), Qt::Key_Return);
            });
            QCOMPARE(window.shownOptionalColumns(), (QStringList{"Vendor", "Status"}));
            QVERIFY(window.columnInView(results::ColumnKind::Status));

            // "Vendor" again hides it.
            window.onHeaderMenu([](QMenu& menu) {
                QAction* vendorItem = menu.actions().at(0);
                QVERIFY(vendorItem->isChecked());
                clickOn(&menu, menu.actionGeometry(vendorItem).center());
            });
            QCOMPARE(window.shownOptionalColumns(), QStringList{"Status"});
            // The four columns and their order are the reports' as before.
            QCOMPARE(window.column(0),
                     QStringList({"192.168.1.1", "192.168.1.9", "192.168.1.37", "192.168.1.120"}));
        }
        const std::unique_ptr<platform::SettingsStore> secondRun =
            platform::makeUserSettingsStore();
        UserWindow again(secondRun.get());
        QVERIFY(again.start());
        QCOMPARE(again.shownOptionalColumns(), QStringList{"Status"});
        again.onHeaderMenu([](QMenu& menu) {
            QStringList checked;
            for (QAction* action : menu.actions()) {
                if (action->isChecked()) {
                    checked << action->text();
                }
            }
            QCOMPARE(checked, QStringList{"Status"});
            menu.close();
        });
    }

    // Hovering a row shows what is known of its device; a row without facts keeps the hint.
    void hoveringARowShowsItsFacts()
    {
        UserWindow window;
        QVERIFY(window.start());
        QVERIFY(window.sweep());
        HostFacts facts;
        facts.vendor = "Acme Printers";
        facts.names = {{"NetBIOS", "ZETA"}};
        facts.label = "Hall printer";
        facts.mark = RowMark::New;
        window.dialog->results().setFacts(ipv4FromText("192.168.1.9"), facts);
        ResultsListView* list = window.dialog->ResultsList;
        const QString expected = QStringLiteral("Right click here to copy the IP Address\n") +
                                 QString::fromStdString(factsToolTip(facts));
        // Tooltips show over the active window only; the finish message had the focus.
        QVERIFY(testing::showActive(*window.dialog));

        QTest::mouseMove(testing::windowHandleOf(list),
                         testing::pointInWindow(list->viewport(), list->rowRect(1).center()));
        QTRY_COMPARE_WITH_TIMEOUT(QToolTip::text(), expected, 10000);
        QTest::mouseMove(testing::windowHandleOf(list),
                         testing::pointInWindow(list->viewport(), list->rowRect(2).center()));
        QTRY_COMPARE_WITH_TIMEOUT(QToolTip::text(),
                                  QString("Right click here to copy the IP Address"), 10000);
    }

    // "Name this device…" on a row the store has recorded: the label typed goes into the store
    // and shows at once in the Label column, which was hidden, scrolled into view.
    void namingADeviceShowsItsLabelInView()
    {
        QTemporaryDir data;
        QVERIFY(data.isValid());
        const QString storePath = data.filePath("devices.sqlite");
        UserWindow window(nullptr, storePath);
        QVERIFY(window.start());
        QVERIFY(window.sweep());
        QCOMPARE(window.shownOptionalColumns(), QStringList());
        const testing::WhenShown<QInputDialog> typeLabel([](QInputDialog& input) {
            QWindow* handle = input.windowHandle();
            testing::pressKey(handle, Qt::Key_A, Qt::ControlModifier);
            testing::typeInto(handle, "Hall printer");
            testing::pressKey(handle, Qt::Key_Return);
        });
        window.onRowMenu(2, [](QMenu& menu) {
            const QList<QAction*> items = menu.actions();
            QCOMPARE(items.size(), 3);
            QCOMPARE(items.at(1)->text(), QString("Name this device…"));
            QVERIFY(items.at(1)->isEnabled());
            clickOn(&menu, menu.actionGeometry(items.at(1)).center());
        });
        QTRY_VERIFY(typeLabel.ran());
        const int label = results::columnIndex(results::ColumnKind::Label);
        QTRY_COMPARE(window.column(label), (QStringList{"", "", "Hall printer", ""}));
        QCOMPARE(window.column(0).at(2), QString("192.168.1.37"));
        QCOMPARE(window.shownOptionalColumns(), QStringList{"Label"});
        QVERIFY(window.columnInView(results::ColumnKind::Label));
        QCOMPARE(window.fakes.settings.readText("ShownColumns"),
                 std::optional<std::string>("label"));
        auto opened =
            devices::DeviceStore::openExisting(storePath.toStdString(), devices::StoreAccess::Read);
        auto* store = std::get_if<std::unique_ptr<devices::DeviceStore>>(&opened);
        QVERIFY(store);
        const auto devices = std::get<std::vector<devices::Device>>((*store)->devices(0));
        QVERIFY(std::any_of(devices.begin(), devices.end(), [](const devices::Device& device) {
            return device.mac == "00-1A-2B-3C-4D-60" && device.label == "Hall printer";
        }));
    }

    // A row found by a sweep still running is not in the store yet: "Name this device…" is
    // greyed out, and a click on it asks nothing.
    void rowOfARunningSweepCannotBeNamed()
    {
        QTemporaryDir data;
        QVERIFY(data.isValid());
        UserWindow window(nullptr, data.filePath("devices.sqlite"));
        QVERIFY(window.start());
        QVERIFY(window.sweep()); // the store knows every device from here on
        // .200 answers only when let go: the sweep runs on with the four hosts found.
        const auto release = std::make_shared<std::atomic<bool>>(false);
        window.fakes.resolver->onResolve = [release](const std::string& address) {
            while (address == "192.168.1.200" && !release->load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        };
        const auto letGo = qScopeGuard([release] { *release = true; });
        window.answerNextMessage();
        clickOn(window.dialog->StartStopButton);
        const ScanResults& results = window.dialog->results();
        const auto allNamed = [&results] {
            for (int row = 0; row < results.rowCount(); ++row) {
                if (results.row(row).lookup != LookupState::Done) {
                    return false;
                }
            }
            return results.rowCount() == 4;
        };
        // The run clears the last sweep's rows before it offers Stop Scan.
        QTRY_COMPARE_WITH_TIMEOUT(window.dialog->StartStopButton->text(), QString("Stop Scan"),
                                  20000);
        QTRY_VERIFY_WITH_TIMEOUT(allNamed(), 20000);
        QCOMPARE(window.dialog->StartStopButton->text(), QString("Stop Scan"));

        bool asked = false;
        const testing::WhenShown<QInputDialog> input([&asked](QInputDialog& dialog) {
            asked = true;
            dialog.reject();
        });
        window.onRowMenu(results.positionOf(ipv4FromText("192.168.1.9")), [](QMenu& menu) {
            QAction* name = menu.actions().at(1);
            QCOMPARE(name->text(), QString("Name this device…"));
            QVERIFY(!name->isEnabled());
            clickOn(&menu, menu.actionGeometry(name).center());
            if (menu.isVisible()) {
                testing::pressKey(menu.windowHandle(), Qt::Key_Escape);
            }
        });
        QTest::qWait(200);
        QVERIFY(!asked);
        *release = true;
        QTRY_VERIFY_WITH_TIMEOUT(
            window.messages.size() == 2 && window.fakes.resolver.use_count() == 1, 20000);
        QVERIFY(window.messages.at(1).startsWith("Scanning is finished."));
    }

    void manualRangeIsTypedAsDottedAddresses_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::newRow("three-digit first parts") << "198.51.100.5"
                                                 << "198.51.100.30";
        QTest::newRow("short parts") << "10.0.0.1"
                                     << "10.0.0.254";
        QTest::newRow("three digits everywhere") << "172.016.100.200"
                                                 << "172.016.100.255";
    }
    void manualRangeIsTypedAsDottedAddresses()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        UserWindow window;
        QVERIFY(window.start());
        MainWindow& d = *window.dialog;
        clickOn(d.ManualRadio);
        QVERIFY(d.ManualRadio->isChecked());
        // Into the first part of each field, over what it holds, as one types an address.
        for (auto [control, text] :
             {std::pair{d.RangeStartAddress, start}, std::pair{d.RangeEndAddress, end}}) {
            clickOn(control->field(0));
            testing::pressKey(d.windowHandle(), Qt::Key_A, Qt::ControlModifier);
            testing::typeInto(d.windowHandle(), text);
        }
        const auto canonical = [](const QString& dotted) {
            QStringList parts = dotted.split('.');
            for (QString& part : parts) {
                part = QString::number(part.toUInt());
            }
            return parts.join('.');
        };
        QCOMPARE(d.RangeStartAddress->text(), canonical(start));
        QCOMPARE(d.RangeEndAddress->text(), canonical(end));
    }

    void reportSavesEachTypeThroughTheSaveDialog_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("golden");
        QTest::newRow("html") << "HTML File (*.html)"
                              << "hosts.html";
        QTest::newRow("text") << "Text File (*.txt)"
                              << "hosts.txt";
        QTest::newRow("xml") << "XML File (*.xml)"
                             << "hosts.xml";
        QTest::newRow("csv") << "CSV File (*.csv)"
                             << "hosts.csv";
    }
    void reportSavesEachTypeThroughTheSaveDialog()
    {
        QFETCH(QString, type);
        QFETCH(QString, golden);
        QTemporaryDir directory;
        QVERIFY(directory.isValid());
        // The Save dialog starts where the program was started.
        const QString started = QDir::currentPath();
        QVERIFY(QDir::setCurrent(directory.path()));
        const auto back = qScopeGuard([&] { QDir::setCurrent(started); });

        UserWindow window;
        QVERIFY(window.start());
        // The list as a finished sweep leaves it, with the rows the golden reports hold.
        const std::vector<ReportRow> rows = testing::goldenHostRows();
        // The hosts as the probes report them; the list shows them.
        for (const auto& row : rows) {
            const Ipv4 host = ipv4FromText(row[0]);
            window.dialog->results().addFoundHost(host, row[2]);
            window.dialog->results().finishHost(host, row[1], row[3]);
        }
        window.dialog->ReportButton->setEnabled(true);

        QString offeredName;
        QStringList offeredTypes;
        const WhenShown<QFileDialog> saved([&](QFileDialog& save) {
            auto* name = save.findChild<QLineEdit*>("fileNameEdit");
            auto* types = save.findChild<QComboBox*>("fileTypeCombo");
            auto* buttons = save.findChild<QDialogButtonBox*>("buttonBox");
            if (name == nullptr || types == nullptr || buttons == nullptr) {
                return;
            }
            offeredName = name->text();
            for (int i = 0; i < types->count(); ++i) {
                offeredTypes << types->itemText(i);
            }
            // The type list opens as a popup of its own; the type is picked there.
            clickOn(types);
            auto* popup = QApplication::activePopupWidget();
            QAbstractItemView* view = types->view();
            const QModelIndex wanted = view->model()->index(types->findText(type), 0);
            if (popup == nullptr || !wanted.isValid()) {
                return;
            }
            clickOn(view->viewport(), view->visualRect(wanted).center());
            clickOn(buttons->button(QDialogButtonBox::Save));
        });
        clickOn(window.dialog->ReportButton);
        QTRY_VERIFY(saved.ran());
        QCOMPARE(offeredName, QString("TrellionReport"));
        QCOMPARE(offeredTypes, QStringList({"HTML File (*.html)", "Text File (*.txt)",
                                            "XML File (*.xml)", "CSV File (*.csv)"}));

        const QString extension = golden.mid(golden.lastIndexOf('.'));
        const QString path = directory.filePath("TrellionReport" + extension);
        QTRY_VERIFY(QFile::exists(path));
        QByteArray actual = readAll(path);
        if (extension == ".html") {
            actual = withGoldenBanner(actual);
        }
        QCOMPARE(actual, readAll(TRELLION_GOLDEN_DIR "/report/" + golden));
        QCOMPARE(window.fakes.opener.opened.size(), 1);
        QVERIFY(window.fakes.opener.opened.front().endsWith(path));
    }

    void aboutLinkOpensTheBoxAndEachWayClosesIt_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("Esc") << "Esc";
        QTest::newRow("Enter") << "Enter";
        QTest::newRow("close box") << "close box";
    }
    void aboutLinkOpensTheBoxAndEachWayClosesIt()
    {
        QFETCH(QString, way);
        UserWindow window;
        QVERIFY(window.start());
        QString title;
        const WhenShown<AboutBox> closed([&](AboutBox& about) {
            title = about.windowTitle();
            // Its link answers the mouse and leaves the box open.
            clickOn(about.webLink);
            if (!about.isVisible()) {
                return;
            }
            QWindow* handle = about.windowHandle();
            if (way == "Esc") {
                testing::pressKey(handle, Qt::Key_Escape);
            } else if (way == "Enter") {
                testing::pressKey(handle, Qt::Key_Return);
            } else {
                handle->close(); // the window system's close request, as from the close box
            }
        });
        clickOn(window.dialog->AboutLink);
        QTRY_VERIFY(closed.ran());
        QCOMPARE(title, QString("About Trellion"));
        QCOMPARE(window.fakes.urlOpener.opened, QStringList{QString::fromUtf8(ProductPageUrl)});
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QVERIFY(window.dialog->isVisible());
    }
};

QTEST_MAIN(TestUserFlows)
#include "test_user_flows.moc"
