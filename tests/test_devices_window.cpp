// The Devices window, used as a person uses it: clicks and keys go to the windows' own handles
// (the main window, its popup menus, the Devices window, the input dialog, the confirmation),
// never to a slot. The main window sweeps from fakes and records into a real SQLite store; the
// view follows that store. The presence strip and the 30-day view are compared, cell by cell,
// with pictures made from the fixture's own list of sweeps (devices/inventory_fixture.h).
#include "devices/device_store.h"
#include "devices/inventory_fixture.h"
#include "fakes/fake_services.h"
#include "inventory/inventory_filter.h"
#include "inventory/inventory_model.h"
#include "support/window_input.h"
#include "ui/devices/devices_window.h"
#include "ui/devices/events_pane.h"
#include "ui/devices/month_presence_view.h"
#include "ui/devices/presence_delegate.h"
#include "ui/devices/presence_painter.h"
#include "ui/main_window.h"
#include "ui/results/results_list_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

using namespace trellion;
using namespace trellion::devices::testing;
using namespace trellion::ui;
using inventory::HourState;
using inventory::InventoryColumn;
using inventory::InventoryModel;
using testing::clickOn;
using testing::pressKey;
using testing::typeInto;
using testing::WhenShown;

namespace {

constexpr int column(InventoryColumn which)
{
    return static_cast<int>(which);
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The main window with fakes for the network, real popup menus and message boxes, and a store.
struct DevicesFlow
{
    testing::FakeServices fakes;
    std::unique_ptr<MainWindow> dialog;
    testing::StuckModalGuard guard;
    QStringList finished; // every message box with an OK button, read and dismissed
    QTimer reader;

    explicit DevicesFlow(const QString& storePath)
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
        fakes.recording = recording::RecorderSettings{storePath.toStdString(), {}, {}};
        WindowServices services = fakes.services();
        services.messages = &ui::systemMessagePresenter();
        services.runPopupMenu = [](QMenu& menu, const QPoint& at) {
            menu.exec(at);
        };
        dialog = std::make_unique<MainWindow>(std::move(services));
        reader.setInterval(20);
        QObject::connect(&reader, &QTimer::timeout, [this] {
            auto* box = testing::shownModal<QMessageBox>();
            if (box != nullptr && box->button(QMessageBox::Ok) != nullptr) {
                finished << box->text();
                clickOn(box->button(QMessageBox::Ok));
            }
        });
        reader.start();
    }

    bool start() { return dialog->initialise() && testing::showActive(*dialog); }
    // Start Scan clicked, the finish message read and dismissed, the run over.
    bool sweep()
    {
        const qsizetype before = finished.size();
        clickOn(dialog->StartStopButton);
        return QTest::qWaitFor(
            [&] { return finished.size() > before && fakes.resolver.use_count() == 1; }, 20000);
    }
    DevicesWindow* devices() const { return dialog->devicesWindow(); }
    bool devicesShown() const
    {
        return devices() != nullptr && devices()->isVisible() && devices()->isActiveWindow();
    }
    // Every cell of a column of the Devices list, top to bottom.
    QStringList devicesColumn(InventoryColumn which) const
    {
        QStringList texts;
        const QAbstractItemModel* model = devices()->list()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            texts << model->index(row, column(which)).data().toString();
        }
        return texts;
    }
    // The Devices list's row of an address, or -1.
    int rowOf(const QString& address) const
    {
        return devicesColumn(InventoryColumn::Address).indexOf(address);
    }
    QPoint rowPoint(int row, InventoryColumn which = InventoryColumn::Address) const
    {
        QTreeView* list = devices()->list();
        return list->visualRect(list->model()->index(row, column(which))).center();
    }
    QPoint headerPoint(InventoryColumn which) const
    {
        const QHeaderView* header = devices()->list()->header();
        return {header->sectionViewportPosition(column(which)) +
                    header->sectionSize(column(which)) / 2,
                header->height() / 2};
    }
};

// 23:00 local time: the fixture's last hour is then the last hour of the presence's span.
devices::Time lastHourOfADay()
{
    return QDateTime(QDate(2024, 5, 1), QTime(23, 0)).toSecsSinceEpoch();
}

} // namespace

class TestDevicesWindow final : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void init() { QVERIFY(m_dir.isValid()); }

    // The week's strip of each row, and the 30 days of a selected device, as painted on screen,
    // against pictures made from the fixture's list of sweeps: the same colour in every cell.
    void presencePicturesSayWhatTheSweepsSaid()
    {
        const InventoryFixture fixture(lastHourOfADay());
        const std::string location = m_dir.filePath("week.sqlite").toStdString();
        {
            auto store = std::get<std::unique_ptr<devices::DeviceStore>>(
                devices::DeviceStore::open(location));
            const std::string problem = fixture.record(*store);
            QVERIFY2(problem.empty(), problem.c_str());
        }
        DevicesWindowSettings settings;
        settings.reader.location = location;
        settings.reader.subnet = "198.51.100.0/24";
        settings.reader.now = [&fixture] {
            return fixture.lastSweep() + 1200;
        };
        DevicesWindow window(settings);
        window.resize(1500, 800);
        QVERIFY(testing::showActive(window));
        QTRY_VERIFY(window.model()->presence() != nullptr);
        QTreeView* list = window.list();
        QCOMPARE(list->model()->rowCount(), 5);
        list->header()->resizeSection(column(InventoryColumn::Presence), 2 * 168 + 4);
        QCoreApplication::processEvents();

        const QImage shown = list->viewport()->grab().toImage();
        const QStringList names{"G", "A", "B", "D", "N"};
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            const QModelIndex at = list->model()->index(row, column(InventoryColumn::Presence));
            const QRect strip = PresenceDelegate::stripArea(list->visualRect(at));
            QVERIFY2(list->viewport()->rect().contains(strip), "the strip is out of view");
            QCOMPARE(strip.width(), 2 * 168);
            const QString name =
                nameOf(at.data(InventoryModel::MacRole).toString().toStdString(), names);
            // The expected strip: two pixels an hour, from the fixture's list of sweeps.
            QImage expected(strip.size(), QImage::Format_RGB32);
            for (int hour = 0; hour < 168; ++hour) {
                const HourState state = fixture.seen(name, hour) ? HourState::Seen
                                        : fixture.swept(hour)    ? HourState::Away
                                                                 : HourState::Unknown;
                for (int x = 2 * hour; x < 2 * hour + 2; ++x) {
                    for (int y = 0; y < strip.height(); ++y) {
                        expected.setPixelColor(x, y, hourColour(state));
                    }
                }
            }
            for (int hour = 0; hour < 168; ++hour) {
                for (const int x : {2 * hour, 2 * hour + 1}) {
                    const QPoint inStrip(x, strip.height() / 2);
                    QVERIFY2(shown.pixelColor(strip.topLeft() + inStrip) ==
                                 expected.pixelColor(inStrip),
                             qPrintable(QStringLiteral("%1, hour %2").arg(name).arg(hour)));
                }
            }
        }

        // B's 30 days: the week of the fixture at the end, nothing known before it.
        clickOn(list->viewport(), list->visualRect(list->model()->index(2, 0)).center());
        QCOMPARE(window.selectedMac(), QString::fromStdString(macNamed("B")));
        MonthPresenceView* month = window.monthView();
        QTRY_COMPARE(month->hours().size(), 30 * 24);
        QVERIFY(month->title().contains(QStringLiteral("printer.local")));
        const QImage days = month->grab().toImage();
        const QRect grid = month->gridArea();
        for (int hour = 0; hour < 30 * 24; ++hour) {
            const int fixtureHour = hour - 23 * 24;
            const HourState state =
                fixtureHour >= 0 && fixture.seen("B", fixtureHour) ? HourState::Seen
                : fixtureHour >= 0 && fixture.swept(fixtureHour)   ? HourState::Away
                                                                   : HourState::Unknown;
            const QRect cell = hourCell(grid, 30 * 24, 24, hour);
            QVERIFY(cell.width() >= 2 && cell.height() >= 2);
            QVERIFY2(days.pixelColor(cell.center()) == hourColour(state),
                     qPrintable(QStringLiteral("day %1, %2:00").arg(hour / 24).arg(hour % 24)));
        }
    }

    // The view opened by Ctrl+D before anything is recorded, filled by the main window's sweep
    // while it stays open, opened again from the row menu and the header menu; a filter typed,
    // a sort by last seen, a label, forgetting, the events, a device gone, and the export.
    void aPersonUsesTheDevicesWindow()
    {
        const QString store = m_dir.filePath("devices.sqlite");
        DevicesFlow flow(store);
        QVERIFY(flow.start());
        pressKey(flow.dialog->windowHandle(), Qt::Key_D, Qt::ControlModifier);
        QTRY_VERIFY(flow.devicesShown());
        DevicesWindow* view = flow.devices();
        QTRY_VERIFY2(view->statusLabel()->text().contains("Start Scan"),
                     qPrintable(view->statusLabel()->text()));
        QVERIFY(!view->exportButton()->isEnabled());

        // The main window sweeps; the open view follows the store without being asked.
        QVERIFY(flow.dialog->isVisible());
        QVERIFY(flow.sweep());
        QTRY_COMPARE_WITH_TIMEOUT(
            flow.devicesColumn(InventoryColumn::Address),
            (QStringList{"192.168.1.1", "192.168.1.9", "192.168.1.37", "192.168.1.120"}), 5000);
        QCOMPARE(view->statusLabel()->text(), QString("4 devices on 192.168.1.0/24."));
        QCOMPARE(flow.devicesColumn(InventoryColumn::State),
                 QStringList({"Here now", "Here now", "Here now", "Here now"}));

        // Closed, then opened from a row's menu, and from the header's menu.
        QVERIFY(testing::showActive(*view)); // the sweep's message box had the focus
        pressKey(view->windowHandle(), Qt::Key_W, Qt::ControlModifier);
        QTRY_VERIFY(!view->isVisible());
        testing::showActive(*flow.dialog);
        {
            const WhenShown<QMenu> menu([](QMenu& shown) {
                const QList<QAction*> items = shown.actions();
                QCOMPARE(items.last()->text(), QString("Show All Devices…"));
                clickOn(&shown, shown.actionGeometry(items.last()).center());
            });
            ResultsListView* results = flow.dialog->ResultsList;
            clickOn(results->viewport(), results->rowRect(1).center(), Qt::RightButton);
            QTRY_VERIFY(menu.ran());
        }
        QTRY_VERIFY(flow.devicesShown());
        QCOMPARE(flow.devices(), view); // the same window, with what it had
        pressKey(view->windowHandle(), Qt::Key_W, Qt::ControlModifier);
        QTRY_VERIFY(!view->isVisible());
        testing::showActive(*flow.dialog);
        {
            const WhenShown<QMenu> menu([](QMenu& shown) {
                QAction* show = shown.actions().last();
                QCOMPARE(show->text(), QString("Show All Devices…"));
                clickOn(&shown, shown.actionGeometry(show).center());
            });
            const QHeaderView* header = flow.dialog->ResultsList->header();
            clickOn(header->viewport(), QPoint(20, header->height() / 2), Qt::RightButton);
            QTRY_VERIFY(menu.ran());
        }
        QTRY_VERIFY(flow.devicesShown());
        QWindow* handle = view->windowHandle();

        // The filter narrows as the person types.
        clickOn(view->filterField());
        typeInto(handle, "4D-09"); // a part of .9's MAC, in another case
        QCOMPARE(flow.devicesColumn(InventoryColumn::Address), QStringList({"192.168.1.9"}));
        pressKey(handle, Qt::Key_A, Qt::ControlModifier);
        pressKey(handle, Qt::Key_Backspace);
        QCOMPARE(flow.devicesColumn(InventoryColumn::Address).size(), 4);

        // .9 goes away, .77 arrives: the next sweep shows one gone and one new.
        flow.fakes.resolver->hosts.erase("192.168.1.9");
        flow.fakes.resolver->hosts["192.168.1.77"] = {0, 0x1A, 0x2B, 0x3C, 0x4D, 0x77};
        QTest::qWait(1100); // a later second: the sweeps' times differ
        QVERIFY(flow.sweep());
        QTRY_COMPARE_WITH_TIMEOUT(flow.devicesColumn(InventoryColumn::Address).size(), 5, 5000);
        QCOMPARE(flow.devicesColumn(InventoryColumn::State),
                 QStringList({"Here now", "Gone", "Here now", "New", "Here now"}));
        QVERIFY(testing::showActive(*view));

        // Sorted by last seen with a click on its header, newest first, then oldest first.
        clickOn(view->list()->header()->viewport(), flow.headerPoint(InventoryColumn::LastSeen));
        QCOMPARE(flow.devicesColumn(InventoryColumn::Address).last(), QString("192.168.1.9"));
        clickOn(view->list()->header()->viewport(), flow.headerPoint(InventoryColumn::LastSeen));
        QCOMPARE(flow.devicesColumn(InventoryColumn::Address).first(), QString("192.168.1.9"));

        // A label for .120, typed into the same dialog as the main window's.
        clickOn(view->list()->viewport(), flow.rowPoint(flow.rowOf("192.168.1.120")));
        QCOMPARE(view->selectedMac(), QString("00-1A-2B-3C-4D-78"));
        {
            const WhenShown<QInputDialog> typeLabel([](QInputDialog& input) {
                QCOMPARE(input.labelText(),
                         QString("Label of 192.168.1.120 (00-1A-2B-3C-4D-78); empty removes it:"));
                QWindow* inputWindow = input.windowHandle();
                pressKey(inputWindow, Qt::Key_A, Qt::ControlModifier);
                typeInto(inputWindow, "Mail server");
                pressKey(inputWindow, Qt::Key_Return);
            });
            clickOn(view->labelButton());
            QTRY_VERIFY(typeLabel.ran());
        }
        QTRY_COMPARE(flow.devicesColumn(InventoryColumn::Name).at(flow.rowOf("192.168.1.120")),
                     QString("Mail server"));
        QCOMPARE(view->selectedMac(), QString("00-1A-2B-3C-4D-78")); // kept across the reading

        // An event clicked selects its device: .77 was new, and its event is among the newest.
        QTreeWidget* events = view->eventsPane()->list();
        QTRY_COMPARE(events->topLevelItemCount(), 2);
        QTreeWidgetItem* arrival = nullptr;
        for (int i = 0; i < events->topLevelItemCount(); ++i) {
            if (events->topLevelItem(i)->text(2) == "192.168.1.77") {
                arrival = events->topLevelItem(i);
            }
        }
        QVERIFY(arrival != nullptr);
        QCOMPARE(arrival->text(1), QString("new"));
        clickOn(events->viewport(), events->visualItemRect(arrival).center());
        QCOMPARE(view->selectedMac(), QString("00-1A-2B-3C-4D-77"));
        // The kind box narrows the events: "gone" holds .9 alone.
        clickOn(view->eventsPane()->kindBox());
        QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
        QWindow* popup = QApplication::activePopupWidget()->windowHandle();
        for (int i = 0; i < 3; ++i) { // All kinds, new, back, gone
            pressKey(popup, Qt::Key_Down);
        }
        pressKey(popup, Qt::Key_Return);
        QTRY_COMPARE(view->eventsPane()->kindBox()->currentText(), QString("gone"));
        QCOMPARE(view->eventsPane()->shownLines().size(), 1);
        QVERIFY(view->eventsPane()->shownLines().first().contains("192.168.1.9"));

        // Forgetting .77 asks first, saying what goes; "Keep" keeps it.
        clickOn(view->list()->viewport(), flow.rowPoint(flow.rowOf("192.168.1.77")));
        QString asked;
        for (const bool forget : {false, true}) {
            const WhenShown<QMessageBox> confirm([&](QMessageBox& box) {
                asked = box.text();
                clickOn(box.button(forget ? QMessageBox::Yes : QMessageBox::No));
            });
            clickOn(view->forgetButton());
            QTRY_VERIFY(confirm.ran());
            QVERIFY2(asked.contains("00-1A-2B-3C-4D-77") && asked.contains("sightings") &&
                         asked.contains("events") && asked.contains("every network"),
                     qPrintable(asked));
            if (!forget) {
                QTest::qWait(300);
                QCOMPARE(flow.rowOf("192.168.1.77") >= 0, true);
            }
        }
        QTRY_COMPARE(flow.rowOf("192.168.1.77"), -1);
        QCOMPARE(flow.devicesColumn(InventoryColumn::Address).size(), 4);

        // The export: the bytes trellion-scan devices -f csv writes from the same store.
        const QString exported = m_dir.filePath("exported.csv");
        flow.fakes.saveDialog.answer = SaveChoice{exported.toStdString(), 1};
        clickOn(view->exportButton());
        QCOMPARE(flow.fakes.saveDialog.asked, 1);
        QCOMPARE(flow.fakes.saveDialog.initialName, std::string("devices.csv"));
        QProcess command;
        command.start(QStringLiteral(TRELLION_SCAN),
                      {"devices", "--all-networks", "-f", "csv", "--store", store});
        QVERIFY(command.waitForFinished(20000));
        QCOMPARE(command.exitCode(), 0);
        const QByteArray expected = command.readAllStandardOutput();
        QVERIFY(expected.startsWith("network,address,mac,vendor,name,name_source,label,"));
        QVERIFY(expected.contains("Mail server"));
        QCOMPARE(readAll(exported), expected);

        // The store holds what the view did.
        auto opened = std::get<std::unique_ptr<devices::DeviceStore>>(
            devices::DeviceStore::openExisting(store.toStdString(), devices::StoreAccess::Read));
        const auto known = std::get<std::vector<devices::Device>>(opened->devices(0));
        QCOMPARE(known.size(), std::size_t(4));
        QCOMPARE(known.back().label, std::optional<std::string>("Mail server"));
    }

    // A store that cannot be read: the view says the store's sentence, and the main window
    // goes on sweeping.
    void anUnreadableStoreIsSaidAndTheMainWindowWorks()
    {
        const QString store = m_dir.filePath("junk.sqlite");
        QFile junk(store);
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(4096, 'x'));
        junk.close();
        DevicesFlow flow(store);
        QVERIFY(flow.start());
        pressKey(flow.dialog->windowHandle(), Qt::Key_D, Qt::ControlModifier);
        QTRY_VERIFY(flow.devicesShown());
        QTRY_VERIFY2(flow.devices()->statusLabel()->text().startsWith("The device store"),
                     qPrintable(flow.devices()->statusLabel()->text()));
        QCOMPARE(flow.devices()->list()->model()->rowCount(), 0);
        QVERIFY(testing::showActive(*flow.dialog));
        QVERIFY(flow.sweep());
        QCOMPARE(flow.dialog->ResultsList->itemCount(), 4);
    }
};

QTEST_MAIN(TestDevicesWindow)
#include "test_devices_window.moc"
