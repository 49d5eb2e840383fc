// What the mouse reaches: for every control a user can click in the main window and the About
// box, the widget that the window's own hit-testing finds at the control's visible points is
// that control or one of its parts. A frame, line, picture or label lying over a control would
// take its clicks, hover and tips, while tests that click the control directly pass.
#include "fakes/window_fixture.h"
#include "ui/about_box.h"
#include "ui/controls/address_field.h"
#include "ui/controls/hyperlink_label.h"
#include "ui/main_window.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>
#include <functional>

using namespace trellion;
using namespace trellion::scan;
using namespace trellion::ui;

namespace {

struct Windows : testing::WindowFixture
{
    std::unique_ptr<AboutBox> about;

    Windows()
    {
        start();
        // A few rows, so that the rows' area holds rows, and a notice, so that its link has text.
        for (const char* address : {"192.168.1.1", "192.168.1.5", "192.168.1.37"}) {
            dialog->results().addFoundHost(ipv4FromText(address), "00-1A-2B-3C-4D-5E");
        }
        dialog->VersionNoticeLink->setText("Trellion v9.9 is available");
        about = std::make_unique<AboutBox>(dialog.get(), &fakes.urlOpener);
        about->initialise();
    }
};

using Finder = std::function<QWidget*(Windows&)>;

struct Control
{
    QByteArray name;
    bool about; // in the About box, else in the main window
    Finder find;
};

// Every control of both windows that a user clicks, points at or types into.
QList<Control> controls()
{
    QList<Control> table = {
        {"Start Scan", false,
         [](Windows& w) -> QWidget* {
             return w.dialog->StartStopButton;
         }},
        {"Report", false,
         [](Windows& w) -> QWidget* {
             return w.dialog->ReportButton;
         }},
        {"Close", false,
         [](Windows& w) -> QWidget* {
             return w.dialog->CloseButton;
         }},
        {"Automatic", false,
         [](Windows& w) -> QWidget* {
             return w.dialog->AutomaticRadio;
         }},
        {"Manual", false,
         [](Windows& w) -> QWidget* {
             return w.dialog->ManualRadio;
         }},
        {"results rows", false,
         [](Windows& w) -> QWidget* {
             return w.dialog->ResultsList->viewport();
         }},
        {"results header", false,
         [](Windows& w) -> QWidget* {
             return w.dialog->ResultsList->header();
         }},
        {"Show Help link", false,
         [](Windows& w) -> QWidget* {
             return w.dialog->HelpLink;
         }},
        {"About link", false,
         [](Windows& w) -> QWidget* {
             return w.dialog->AboutLink;
         }},
        {"version notice link", false,
         [](Windows& w) -> QWidget* {
             return w.dialog->VersionNoticeLink;
         }},
        {"download link", false,
         [](Windows& w) -> QWidget* {
             return w.dialog->DownloadLink;
         }},
        {"About box web link", true,
         [](Windows& w) -> QWidget* {
             return w.about->webLink;
         }},
    };
    for (int field = 0; field < 4; ++field) {
        table.append({"start address field " + QByteArray::number(field), false,
                      [field](Windows& w) -> QWidget* {
                          return w.dialog->RangeStartAddress->field(field);
                      }});
        table.append({"end address field " + QByteArray::number(field), false,
                      [field](Windows& w) -> QWidget* {
                          return w.dialog->RangeEndAddress->field(field);
                      }});
    }
    return table;
}

// Whether `found` is `control` or lies inside it.
bool isPartOf(const QWidget* found, const QWidget* control)
{
    for (const QWidget* widget = found; widget != nullptr; widget = widget->parentWidget()) {
        if (widget == control) {
            return true;
        }
    }
    return false;
}

QString describe(const QWidget* widget)
{
    if (widget == nullptr) {
        return "nothing";
    }
    QString name = widget->objectName();
    if (name.isEmpty()) {
        name = "(unnamed)";
    }
    return QString("%1 %2").arg(QString::fromLatin1(widget->metaObject()->className()), name);
}

// Anything a user acts on with the mouse.
bool takesMouseInput(const QWidget* widget)
{
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QLineEdit*>(widget) ||
           qobject_cast<const QHeaderView*>(widget) ||
           qobject_cast<const QAbstractSlider*>(widget) ||
           qobject_cast<const HyperlinkLabel*>(widget) ||
           (widget->parentWidget() != nullptr &&
            qobject_cast<const QAbstractScrollArea*>(widget->parentWidget()) &&
            static_cast<const QAbstractScrollArea*>(widget->parentWidget())->viewport() == widget);
}

// The part of `control` that its ancestors do not clip away, in the control's coordinates.
// (QWidget::visibleRegion would also take away opaque siblings on top: exactly what must show.)
QRect unclippedRect(const QWidget* control)
{
    QRect visible = control->rect();
    for (const QWidget* ancestor = control->parentWidget(); ancestor != nullptr;
         ancestor = ancestor->parentWidget()) {
        visible &= QRect(control->mapFrom(ancestor, QPoint(0, 0)), ancestor->size());
        if (ancestor->isWindow()) {
            break;
        }
    }
    return visible;
}

// The points of `control` that the user can see, every `step` pixels, and its centre.
QList<QPoint> visiblePoints(const QWidget* control, int step)
{
    QList<QPoint> points;
    const QRect visible = unclippedRect(control);
    for (int y = visible.top(); y <= visible.bottom(); y += step) {
        for (int x = visible.left(); x <= visible.right(); x += step) {
            points << QPoint(x, y);
        }
    }
    if (!visible.isEmpty()) {
        points << visible.center();
    }
    return points;
}

} // namespace

class TestHitTest final : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<Windows> m_windows;

    // Shows only the window under test, so that the desktop finds it at every point.
    QWidget* showOnly(bool about)
    {
        QWidget* shown = about ? static_cast<QWidget*>(m_windows->about.get())
                               : static_cast<QWidget*>(m_windows->dialog.get());
        QWidget* hidden = about ? static_cast<QWidget*>(m_windows->dialog.get())
                                : static_cast<QWidget*>(m_windows->about.get());
        hidden->hide();
        shown->move(0, 0);
        shown->show();
        return QTest::qWaitForWindowExposed(shown) ? shown : nullptr;
    }

private Q_SLOTS:
    void initTestCase() { m_windows = std::make_unique<Windows>(); }
    void cleanupTestCase() { m_windows.reset(); }

    void controlIsFoundAtEveryVisiblePoint_data()
    {
        QTest::addColumn<bool>("about");
        QTest::addColumn<Finder>("find");
        for (const Control& control : controls()) {
            QTest::newRow(control.name.constData()) << control.about << control.find;
        }
    }
    void controlIsFoundAtEveryVisiblePoint()
    {
        QFETCH(bool, about);
        QFETCH(Finder, find);
        QWidget* top = showOnly(about);
        QVERIFY(top != nullptr);
        QWidget* control = find(*m_windows);
        QVERIFY(control != nullptr);
        QVERIFY(control->isVisible());
        QStringList covered;
        const QList<QPoint> points = visiblePoints(control, 3);
        QVERIFY(!points.isEmpty());
        for (const QPoint& point : points) {
            const QPoint inTop = control->mapTo(top, point);
            // As the window finds the receiver of a click, and as the desktop finds the widget
            // under the pointer.
            for (QWidget* found :
                 {top->childAt(inTop), QApplication::widgetAt(top->mapToGlobal(inTop))}) {
                if (!isPartOf(found, control)) {
                    const QString entry = describe(found);
                    if (!covered.contains(entry)) {
                        covered << entry;
                    }
                }
            }
        }
        QVERIFY2(
            covered.isEmpty(),
            qPrintable(QString("%1 is covered by %2").arg(describe(control), covered.join(", "))));
    }

    // The table holds every control of both windows that takes mouse input.
    void tableHoldsEveryControl()
    {
        for (const bool about : {false, true}) {
            QWidget* top = showOnly(about);
            QVERIFY(top != nullptr);
            QList<QWidget*> listed;
            for (const Control& control : controls()) {
                listed << control.find(*m_windows);
            }
            for (QWidget* widget : top->findChildren<QWidget*>()) {
                if (!widget->isVisible() || !takesMouseInput(widget)) {
                    continue;
                }
                const bool inTable = std::any_of(listed.begin(), listed.end(), [&](QWidget* c) {
                    return isPartOf(widget, c) || isPartOf(c, widget);
                });
                QVERIFY2(inTable,
                         qPrintable(describe(widget) + " takes mouse input but is not listed"));
            }
        }
    }
};

QTEST_MAIN(TestHitTest)
#include "test_hit_test.moc"
