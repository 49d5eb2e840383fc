/*
 * Drives the main window through its controls and keys and compares what the user would see:
 * places, focus, texts, enabled state and messages. Each test builds a Window on fakes, may seed
 * the saved settings, calls start() and then clicks, types or calls a handler. Start-up picks the
 * mode and range from the adapter table and the settings; Start Scan checks the range and writes
 * the settings back. The fakes record messages, dialogs and settings for the tests to read. Tests
 * that send keys first show and activate the window, because keys go to the widget with the focus.
 */
#include "fakes/window_fixture.h"
#include "scan/local_network.h"
#include "support/window_input.h"
#include "ui/controls/address_field.h"
#include "ui/main_window.h"
#include "ui/res/dialog_template.h"
#include "ui/res/resource_ids.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>
#include <QWindow>
#include <algorithm>

using namespace trellion;
using namespace trellion::ui;
using testing::adapter;
using testing::oneAdapter;

namespace {

// One window with its own fakes. The saved callback fills the settings store during construction,
// before start() runs, so that start-up finds the values as if an earlier run had left them. A
// table of nullopt means that there is no adapter table at all.
struct Window : testing::WindowFixture
{
    explicit Window(std::optional<std::vector<platform::AdapterRecord>> table,
                    std::function<void(testing::MemorySettingsStore&)> saved = {})
        : WindowFixture(std::move(table))
    {
        if (saved) {
            saved(fakes.settings);
        }
    }
    QString startText() const { return dialog->RangeStartAddress->text(); }
    QString endText() const { return dialog->RangeEndAddress->text(); }
};

} // namespace

class TestMainWindow final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void templateItemsAtTheirPlaces()
    {
        Window window(oneAdapter("192.168.1.37"));
        QVERIFY(window.start());
        MainWindow& dialog = *window.dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Trellion - www.corvalis.example"));
        // Worked out, 469 x 1.5 is 703.5 and becomes 704, and 333 x 1.625 is 541.125 and becomes
        // 541.
        QCOMPARE(dialog.size(), QSize(704, 541)); // 469 x 333 dialog units
        const auto& items = ui::mainDialogTemplate().items;
        QCOMPARE(items.size(), std::size_t(20));
        // Direct children only: the parts inside an address field are placed relative to that
        // field and not to the window, so their positions would not compare.
        const QList<QWidget*> children = dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        int placed = 0;
        for (const ui::TemplateItem& item : items) {
            const ui::PixelRect rect = ui::dluRectToPixels(item.x, item.y, item.width, item.height);
            const QRect expected(rect.x, rect.y, rect.width, rect.height);
            bool found = false;
            // A picture sizes itself to its image (the banner is then fitted to the window).
            const bool picture = item.kind == ui::ItemKind::Picture;
            for (QWidget* child : children) {
                const bool atPlace =
                    picture ? child->pos() == expected.topLeft() : child->geometry() == expected;
                // An item with NoId cannot be told apart by its id, so any child at the right
                // place satisfies it. All other items need both the place and the id.
                if (atPlace &&
                    (item.id == ui::NoId || child->property("templateId").toInt() == item.id)) {
                    found = true;
                }
            }
            QVERIFY2(found, qPrintable(QStringLiteral("item %1 not at its place").arg(item.id)));
            ++placed;
        }
        QCOMPARE(placed, 20);
        // A few converted rectangles by hand: 1.5 px across, 1.625 px down, rounded.
        QCOMPARE(dialog.StartStopButton->geometry(), QRect(282, 192, 141, 39));
        // The height fits edges that are converted one by one: 154 units down is 250.25, so 250,
        // and 300 units is 487.5, so 488, which leaves 238. Converting the height of 146 units
        // directly would give 237.25, so 237, and a gap of one pixel.
        QCOMPARE(dialog.ResultsList->geometry(), QRect(11, 250, 684, 238));
        QCOMPARE(dialog.StartStopButton->text(), QStringLiteral("Start Scan"));
        QCOMPARE(dialog.ReportButton->text(), QStringLiteral("Report"));
        QCOMPARE(dialog.CloseButton->text(), QStringLiteral("Close"));
        QCOMPARE(dialog.RangeLabel->text(), QStringLiteral("IP Address Range:"));
        QCOMPARE(dialog.HelpLink->text(), QStringLiteral("Show Help"));
        QCOMPARE(dialog.AboutLink->text(), QStringLiteral("About"));
        QCOMPARE(dialog.DownloadLink->text(),
                 QStringLiteral("Download 100+ Free Security Tools from Corvalis"));
        QVERIFY(dialog.VersionNoticeLink->text().isEmpty());
        // No sweep has found a host yet, so there is nothing to report.
        QVERIFY(!dialog.ReportButton->isEnabled());
        // Tab order follows the template: Report, then the radios ..., the two address fields.
        QCOMPARE(dialog.ReportButton->nextInFocusChain(), dialog.AutomaticRadio);
    }

    // Tab goes through the template's tab stops in template order and Shift+Tab back: Report,
    // the list, Start Scan, Close and the address fields when they are unlocked. The radio
    // buttons are none; a click still focuses one, and Tab goes on from there.
    void tabFollowsTheTemplate_data()
    {
        QTest::addColumn<bool>("manual");
        // The items that successive Tab presses reach when starting from Report. The list ends
        // with Report itself, so it describes one full round.
        QTest::addColumn<QList<int>>("stops");
        QTest::newRow("automatic: the address fields are locked")
            << false
            << QList<int>{ui::IdResultsList, ui::IdStartStopButton, ui::IdCloseButton,
                          ui::IdReportButton};
        QTest::newRow("manual") << true
                                << QList<int>{ui::IdResultsList,     ui::IdStartStopButton,
                                              ui::IdCloseButton,     ui::IdRangeStartAddress,
                                              ui::IdRangeEndAddress, ui::IdReportButton};
    }
    void tabFollowsTheTemplate()
    {
        QFETCH(bool, manual);
        QFETCH(QList<int>, stops);
        Window window(oneAdapter("192.168.1.37"));
        QVERIFY(window.start());
        MainWindow& d = *window.dialog;
        QVERIFY(testing::showActive(d));
        // Keys are sent to the window and not to a widget, so that Qt passes them to whatever has
        // the focus and handles Tab in the normal way.
        QWindow* handle = d.windowHandle();
        // The template item the keyboard focus is in (an address field's part is in its field).
        const auto focusedItem = [] {
            // Climbs from the focused widget through its parents to the first one that carries a
            // templateId. The 0 after the loop means that the focus is in no template item.
            for (QWidget* w = QApplication::focusWidget(); w != nullptr; w = w->parentWidget()) {
                if (const QVariant id = w->property("templateId"); id.isValid()) {
                    return id.toInt();
                }
            }
            return 0;
        };
        // The click chooses the mode and also puts the focus on the radio button, which is the
        // starting point for the first Tab below.
        testing::clickOn(manual ? d.ManualRadio : d.AutomaticRadio);
        QCOMPARE(focusedItem(), manual ? ui::IdManualRadio : ui::IdAutomaticRadio);
        QCOMPARE(d.RangeStartAddress->isEnabled(), manual);
        d.ReportButton->setEnabled(true); // as after a sweep that found hosts
        testing::pressKey(handle, Qt::Key_Tab);
        QCOMPARE(focusedItem(), int(ui::IdResultsList));
        // Starts the round from a known place. The Report button had to be enabled above, since a
        // disabled button is skipped by Tab.
        d.ReportButton->setFocus(Qt::TabFocusReason);
        for (const int stop : stops) {
            testing::pressKey(handle, Qt::Key_Tab);
            QCOMPARE(focusedItem(), stop);
        }
        // Shift+Tab starts on Report, where the forward round ended. In automatic mode the stops
        // reversed are Report, Close, Start Scan, list; moving Report from the front to the end
        // gives Close, Start Scan, list, Report, the order expected on the way back.
        QList<int> back = stops;
        std::reverse(back.begin(), back.end());
        back.removeFirst();
        back.append(ui::IdReportButton);
        for (const int stop : back) {
            testing::pressKey(handle, Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(focusedItem(), stop);
        }
        if (manual) {
            // An address field is one stop: Tab and Shift+Tab leave it from any of its parts.
            testing::clickOn(d.RangeStartAddress->field(2));
            testing::pressKey(handle, Qt::Key_Tab);
            QCOMPARE(focusedItem(), int(ui::IdRangeEndAddress));
            testing::clickOn(d.RangeEndAddress->field(2));
            testing::pressKey(handle, Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(focusedItem(), int(ui::IdRangeStartAddress));
            // Going backwards still enters the field at its first part, not at its last.
            QCOMPARE(QApplication::focusWidget(), d.RangeStartAddress->field(0));
        }
        // The arrow keys move within the radio group and choose, and that gives no tab stop.
        testing::clickOn(d.AutomaticRadio);
        testing::pressKey(handle, Qt::Key_Right);
        QVERIFY(d.ManualRadio->isChecked());
        QCOMPARE(focusedItem(), int(ui::IdManualRadio));
        QVERIFY(d.RangeStartAddress->isEnabled());
        // The radio button now checked lies between Report and the list in template order, and Tab
        // must still pass over it.
        d.ReportButton->setFocus(Qt::TabFocusReason);
        testing::pressKey(handle, Qt::Key_Tab);
        QCOMPARE(focusedItem(), int(ui::IdResultsList));
    }

    void startupChoice_data()
    {
        using Table = std::optional<std::vector<platform::AdapterRecord>>;
        using Saved = std::function<void(testing::MemorySettingsStore&)>;
        QTest::addColumn<Table>("table");
        QTest::addColumn<Saved>("saved");
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");

        QTest::newRow("adapter, nothing saved")
            << Table(oneAdapter("192.168.1.37")) << Saved{} << true << "192.168.1.1"
            << "192.168.1.255";
        // Without an adapter there is no range to discover, so the window falls back to manual
        // mode with a fixed range.
        QTest::newRow("no adapter, nothing saved") << Table{} << Saved{} << false << "192.168.0.1"
                                                   << "192.168.0.255";
        QTest::newRow("saved manual range")
            << Table(oneAdapter("192.168.1.37")) << Saved([](testing::MemorySettingsStore& s) {
                   s.numbers["Automatic"] = 0;
                   s.texts["StartHostAddress"] = "10.0.0.1";
                   s.texts["EndHostAddress"] = "10.0.0.50";
               })
            << false << "10.0.0.1"
            << "10.0.0.50";
        QTest::newRow("saved automatic range overrides the discovered one")
            << Table(oneAdapter("192.168.1.37")) << Saved([](testing::MemorySettingsStore& s) {
                   s.numbers["Automatic"] = 1;
                   s.texts["StartHostAddress"] = "10.0.0.1";
                   s.texts["EndHostAddress"] = "10.0.0.254";
               })
            << true << "10.0.0.1"
            << "10.0.0.254";
        // The value exists as a text and not as a number. That counts as manual, unlike a missing
        // value, which leaves automatic in place as in the first row. No addresses are saved, so
        // the discovered range stays.
        QTest::newRow("saved mode that is not a number means manual")
            << Table(oneAdapter("192.168.1.37"))
            << Saved([](testing::MemorySettingsStore& s) { s.texts["Automatic"] = "true"; })
            << false << "192.168.1.1"
            << "192.168.1.255";
        // The store holds 0, which would mean manual, but it cannot be read, so the adapter alone
        // decides.
        QTest::newRow("unreadable settings leave the choice alone")
            << Table(oneAdapter("192.168.1.37")) << Saved([](testing::MemorySettingsStore& s) {
                   s.readable = false;
                   s.numbers["Automatic"] = 0;
               })
            << true << "192.168.1.1"
            << "192.168.1.255";
        // 300 is too large for an octet and "hello" is no address at all. Both texts are dropped
        // and the discovered range stays.
        QTest::newRow("garbage address texts are ignored")
            << Table(oneAdapter("192.168.1.37")) << Saved([](testing::MemorySettingsStore& s) {
                   s.texts["StartHostAddress"] = "300.1.1.1";
                   s.texts["EndHostAddress"] = "hello";
               })
            << true << "192.168.1.1"
            << "192.168.1.255";
    }
    void startupChoice()
    {
        using Table = std::optional<std::vector<platform::AdapterRecord>>;
        using Saved = std::function<void(testing::MemorySettingsStore&)>;
        QFETCH(Table, table);
        QFETCH(Saved, saved);
        QFETCH(bool, automatic);
        QFETCH(QString, start);
        QFETCH(QString, end);
        Window window(table, saved);
        QVERIFY(window.start());
        QCOMPARE(window.dialog->AutomaticRadio->isChecked(), automatic);
        QCOMPARE(window.dialog->ManualRadio->isChecked(), !automatic);
        // The address fields are open for typing in manual mode only; automatic mode shows its
        // range locked.
        QCOMPARE(window.dialog->RangeStartAddress->isEnabled(), !automatic);
        QCOMPARE(window.dialog->RangeEndAddress->isEnabled(), !automatic);
        QCOMPARE(window.startText(), start);
        QCOMPARE(window.endText(), end);
    }

    void automaticWithoutAdapterShowsAllOnes()
    {
        Window window(std::nullopt);
        QVERIFY(window.start());
        QTest::mouseClick(window.dialog->AutomaticRadio, Qt::LeftButton);
        QVERIFY(window.dialog->AutomaticRadio->isChecked());
        QCOMPARE(window.startText(), QStringLiteral("255.255.255.255"));
        QCOMPARE(window.endText(), QStringLiteral("255.255.255.255"));
        QVERIFY(!window.dialog->RangeStartAddress->isEnabled());
        // Switching back to manual unlocks the fields but does not restore the range that was
        // there before the first click.
        QTest::mouseClick(window.dialog->ManualRadio, Qt::LeftButton);
        QVERIFY(window.dialog->RangeStartAddress->isEnabled());
        QCOMPARE(window.startText(), QStringLiteral("255.255.255.255"));
    }

    void endFollowsStartOnceAFieldIsDone_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        const int one = Qt::Key_1;
        // End and Backspace delete the 1 and the next key puts it back. The octet is the same as
        // before, so leaving it must not touch the end.
        QTest::newRow("third octet retyped as it was, then left")
            << 2 << QList<int>{Qt::Key_End, Qt::Key_Backspace, one, Qt::Key_Tab} << "192.168.1.1"
            << "192.168.1.50";
        QTest::newRow("third octet changed, then left")
            << 2 << QList<int>{Qt::Key_End, Qt::Key_Backspace, Qt::Key_4, Qt::Key_Tab}
            << "192.168.4.1"
            << "192.168.4.1";
        // Without a Tab the octet may still grow, say from 4 to 40, so the end waits.
        QTest::newRow("third octet changed, still being typed")
            << 2 << QList<int>{Qt::Key_End, Qt::Key_Backspace, Qt::Key_4} << "192.168.4.1"
            << "192.168.1.50";
        // A third digit completes the octet, so the end follows without any key that leaves the
        // field.
        QTest::newRow("third octet filled with three digits")
            << 2 << QList<int>{Qt::Key_End, Qt::Key_Backspace, one, Qt::Key_0, Qt::Key_0}
            << "192.168.100.1"
            << "192.168.100.1";
        QTest::newRow("third octet changed, left with a dot")
            << 2 << QList<int>{Qt::Key_End, Qt::Key_Backspace, Qt::Key_7, Qt::Key_Period}
            << "192.168.7.1"
            << "192.168.7.1";
        // A new last octet stays within the same first three octets, so the end keeps its 50.
        QTest::newRow("only the last octet changed")
            << 3 << QList<int>{Qt::Key_End, Qt::Key_Backspace, Qt::Key_9, Qt::Key_Tab}
            << "192.168.1.9"
            << "192.168.1.50";
    }
    void endFollowsStartOnceAFieldIsDone()
    {
        QFETCH(int, field);
        QFETCH(QList<int>, keys);
        QFETCH(QString, start);
        QFETCH(QString, end);
        // With no adapter the window opens in manual mode, which the test needs because locked
        // fields take no keys.
        Window window(std::nullopt);
        QVERIFY(window.start());
        MainWindow& d = *window.dialog;
        QVERIFY(testing::showActive(d));
        d.RangeStartAddress->setText(QStringLiteral("192.168.1.1"));
        // The end is set after the start, so nothing the start change does to it can survive into
        // the test.
        d.RangeEndAddress->setText(QStringLiteral("192.168.1.50"));
        QLineEdit* octet = d.RangeStartAddress->field(field);
        octet->setFocus(Qt::MouseFocusReason); // as a click into the field gives it
        // Confirms that the octet really has the focus; otherwise the keys below would go
        // somewhere else and the comparison would mislead.
        QCOMPARE(d.focusWidget(), octet);
        for (const int key : keys) {
            QTest::keyClick(d.windowHandle(), Qt::Key(key));
        }
        QCOMPARE(window.startText(), start);
        QCOMPARE(window.endText(), end);
    }

    void editsOfTheEndChangeNothingElse()
    {
        Window window(std::nullopt);
        QVERIFY(window.start());
        MainWindow& d = *window.dialog;
        QVERIFY(testing::showActive(d));
        d.RangeEndAddress->field(2)->setFocus(Qt::MouseFocusReason);
        for (const Qt::Key key : {Qt::Key_End, Qt::Key_Backspace, Qt::Key_7, Qt::Key_Tab}) {
            QTest::keyClick(d.windowHandle(), key);
        }
        QCOMPARE(window.endText(), QStringLiteral("192.168.7.255"));
        QCOMPARE(window.startText(), QStringLiteral("192.168.0.1"));
    }

    void manualRangeRefusalsShowTheirMessage_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("message");
        QTest::newRow("order") << "192.168.1.10"
                               << "192.168.1.9"
                               << "'End Host Address' must be greater than 'Start Host Address'";
        QTest::newRow("zero") << "0.0.0.0"
                              << "192.168.1.9"
                              << "Specify valid IP address range for scanning operation";
        // Equal ends pass, which makes a range of a single address.
        QTest::newRow("accepted") << "192.168.1.10"
                                  << "192.168.1.10"
                                  << "";
    }
    void manualRangeRefusalsShowTheirMessage()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, message);
        Window window(std::nullopt);
        QVERIFY(window.start());
        window.dialog->RangeStartAddress->setText(start);
        window.dialog->RangeEndAddress->setText(end);
        // Calls the handler directly, so the check of the range runs without the window being
        // shown or focused.
        window.dialog->OnStartStop();
        QCOMPARE(window.fakes.messages.errors,
                 message.isEmpty() ? QStringList{} : QStringList{message});
        // Settings are written only for an accepted range.
        QCOMPARE(window.fakes.settings.texts.count("StartHostAddress"),
                 message.isEmpty() ? 1u : 0u);
    }

    // Each row names the item with the focus and the one effect that Enter should have: the window
    // closes, the save dialog is asked for, or Start Scan refuses its range.
    void enterPressesTheFocusedButton_data()
    {
        QTest::addColumn<int>("focused");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<int>("saveDialogs");
        QTest::addColumn<int>("refusals");
        QTest::newRow("Close") << ui::IdCloseButton << true << 0 << 0;
        QTest::newRow("Report") << ui::IdReportButton << false << 1 << 0;
        QTest::newRow("Start Scan") << ui::IdStartStopButton << false << 0 << 1;
        // An address field has no action of its own for Enter, so the key goes on to the default
        // button, which is Start Scan.
        QTest::newRow("an address field: the default button")
            << ui::IdRangeEndAddress << false << 0 << 1;
        QTest::newRow("the results list: the default button")
            << ui::IdResultsList << false << 0 << 1;
    }
    void enterPressesTheFocusedButton()
    {
        QFETCH(int, focused);
        QFETCH(bool, closed);
        QFETCH(int, saveDialogs);
        QFETCH(int, refusals);
        Window window(std::nullopt);
        QVERIFY(window.start());
        MainWindow& d = *window.dialog;
        QVERIFY(testing::showActive(d));
        // A range Start Scan refuses, so a start shows itself by its message.
        d.RangeEndAddress->setText(QStringLiteral("10.0.0.1"));
        d.ReportButton->setEnabled(true); // as after a sweep that found hosts
        // A disabled button cannot take the focus, so Report has to be enabled before this line.
        d.item(focused)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(d.windowHandle(), Qt::Key_Return);
        // All three outcomes are checked in every row, so a key that also pressed a second button
        // would be noticed.
        QCOMPARE(d.isVisible(), !closed);
        QCOMPARE(window.fakes.saveDialog.asked, saveDialogs);
        QCOMPARE(window.fakes.messages.errors.size(), refusals);
    }

    // The first window saves a manual range, and the second starts from a copy of that store, as a
    // restart would. The adapter is the same for both, so manual mode and the .20 to .40 range can
    // only come from the settings.
    void settingsRoundTripAcrossRestarts()
    {
        Window first(oneAdapter("192.168.1.37"));
        QVERIFY(first.start());
        QTest::mouseClick(first.dialog->ManualRadio, Qt::LeftButton);
        first.dialog->RangeStartAddress->setText(QStringLiteral("192.168.1.20"));
        first.dialog->RangeEndAddress->setText(QStringLiteral("192.168.1.40"));
        // The range is accepted, and that is what writes the settings; changing the controls alone
        // is not relied on to save anything.
        first.dialog->OnStartStop();
        QCOMPARE(first.fakes.settings.numbers.at("Automatic"), 0u);
        QCOMPARE(first.fakes.settings.texts.at("StartHostAddress"), std::string("192.168.1.20"));
        QCOMPARE(first.fakes.settings.texts.at("EndHostAddress"), std::string("192.168.1.40"));

        // The store is copied during construction, before start(). From here on the two windows
        // have separate stores, so the later writes are read from the second one.
        Window second(oneAdapter("192.168.1.37"),
                      [&](testing::MemorySettingsStore& s) { s = first.fakes.settings; });
        QVERIFY(second.start());
        QVERIFY(second.dialog->ManualRadio->isChecked());
        QCOMPARE(second.startText(), QStringLiteral("192.168.1.20"));
        QCOMPARE(second.endText(), QStringLiteral("192.168.1.40"));

        // Automatic mode is written too, with the texts the controls show.
        QTest::mouseClick(second.dialog->AutomaticRadio, Qt::LeftButton);
        second.dialog->OnStartStop();
        QCOMPARE(second.fakes.settings.numbers.at("Automatic"), 1u);
        QCOMPARE(second.fakes.settings.texts.at("StartHostAddress"), std::string("192.168.1.1"));
    }

    // The socket check comes first in start-up. When it fails, start() returns false after one
    // message and the window is not shown.
    void socketFailureStopsStartUp()
    {
        Window window(oneAdapter("192.168.1.37"));
        window.fakes.socketWorks = false;
        QVERIFY(!window.start());
        QCOMPARE(
            window.fakes.messages.errors,
            QStringList{QStringLiteral(
                "Network initialization failed. Make sure your system is connected to Network")});
        QVERIFY(!window.dialog->isVisible());
        // Nothing after the socket layer ran: the range controls were never filled.
        QVERIFY(window.dialog->RangeStartAddress->isBlank());
    }

    // Calls the link handler with the item ids. The fake notes the title of each modal window, so
    // the Help link must add none and the About link exactly one.
    void aboutLinkOpensAbout()
    {
        Window window(std::nullopt);
        QVERIFY(window.start());
        window.dialog->onHyperlinkClicked(ui::IdHelpLink);
        QCOMPARE(window.fakes.modalTitles.size(), 0);
        window.dialog->onHyperlinkClicked(ui::IdAboutLink);
        QCOMPARE(window.fakes.modalTitles.size(), 1);
        QCOMPARE(window.fakes.modalTitles.last(), QStringLiteral("About Trellion"));
    }
};

// Widgets need a QApplication, which this macro creates; the variants for tests without a GUI
// would not do here.
QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
