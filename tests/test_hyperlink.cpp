/*
 * Drives a link label with synthetic mouse events and checks its look, its tip and what a click on
 * it does. Each test builds a fresh Host, so colours, tips and recorded clicks do not carry over
 * from one test to the next. Colours are checked by rendering the label to an image and counting
 * pixels. A click can end in two places, the recording opener or the hyperlinkClicked signal, and
 * the click tests watch these to see which one it reached.
 */
#include "fakes/fake_services.h"
#include "support/ui_helpers.h"
#include "ui/controls/hyperlink_label.h"
#include "ui/platform/font_factory.h"

#include <QSignalSpy>
#include <QTest>

using namespace trellion;
using namespace trellion::testing;
using namespace trellion::shade;
using namespace trellion::ui;

namespace {

// Sets up a label with text, id and font, then attaches it and gives it the opener. `link` is a
// plain pointer because the parent widget owns the label and deletes it.
struct Host
{
    QWidget parent;
    RecordingUrlOpener opener;
    HyperlinkLabel* link = nullptr;

    Host()
    {
        parent.setPalette(classicPalette());
        parent.resize(300, 100);
        link = new HyperlinkLabel(&parent);
        link->setGeometry(10, 10, 200, 20);
        link->setText(QStringLiteral("Show Help"));
        // clickRule expects this number as the first argument of hyperlinkClicked.
        link->setProperty("templateId", 1018);
        link->setFont(ui::createFont(QStringLiteral("Tahoma"), -11, 400));
        link->attach();
        link->setUrlOpener(&opener);
    }
};

// Counts exact matches only. Smoothed edges of the letters blend with the background and do not
// count, so the tests ask for more than 5 pixels and not for a fixed number.
int pixelsOf(const QImage& image, QRgb colour)
{
    return countPixels(image, [colour](QRgb pixel) { return pixel == colour; });
}

} // namespace

class TestHyperlink final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void attachUnderlinesAndSetsTheHand()
    {
        Host host;
        QVERIFY(host.link->font().underline());
        QCOMPARE(host.link->cursor().shape(), Qt::PointingHandCursor);
        QVERIFY(host.link->toolTip().isEmpty());
        QVERIFY(!host.link->autoFillBackground());
    }

    void colourFollowsThePointer_data()
    {
        QTest::addColumn<bool>("setColours");
        QTest::addColumn<QRgb>("normal");
        QTest::addColumn<QRgb>("hovered");
        // Sets no colours, so this row checks the ones the label starts with; the other row checks
        // that both setters replace them.
        QTest::newRow("defaults: dark grey, red") << false << qRgb(40, 40, 40) << qRgb(255, 0, 0);
        QTest::newRow("blue, green") << true << qRgb(0, 0, 255) << qRgb(0, 160, 0);
    }
    void colourFollowsThePointer()
    {
        QFETCH(bool, setColours);
        QFETCH(QRgb, normal);
        QFETCH(QRgb, hovered);
        Host host;
        // Bold, so that some pixels of the text take its full colour.
        host.link->setFont(ui::createFont(QStringLiteral("MS Shell Dlg"), 14, 700));
        if (setColours) {
            host.link->SetNormalColour(Rgb{0, 0, 255});
            host.link->SetHoverColour(Rgb{0, 160, 0});
        }
        // The look before any hover is checked in both directions: the normal colour is there and
        // the hover colour is absent. After the hover the same two checks are swapped.
        QImage image = render(host.link);
        QVERIFY(pixelsOf(image, normal) > 5);
        QCOMPARE(pixelsOf(image, hovered), 0);

        hover(host.link, {5, 5});
        QVERIFY(host.link->isHovering());
        image = render(host.link);
        QVERIFY(pixelsOf(image, hovered) > 5);
        QCOMPARE(pixelsOf(image, normal), 0);

        // A move that lands outside (the pointer left quickly) ends the hover look.
        QMouseEvent outside(QEvent::MouseMove, QPointF(250, 5),
                            host.link->mapToGlobal(QPointF(250, 5)), Qt::NoButton, Qt::NoButton,
                            Qt::NoModifier);
        // The label is 200 pixels wide, so x = 250 lies outside it. The event is sent straight to
        // the label, without a leave event, so the label has to compare the position with its own
        // area.
        QCoreApplication::sendEvent(host.link, &outside);
        QVERIFY(!host.link->isHovering());
        QCOMPARE(host.link->textColour().rgb(), normal);

        // The other way out: after a second hover, a leave event ends the hover look.
        hover(host.link, {5, 5});
        leave(host.link);
        QVERIFY(!host.link->isHovering());
    }

    void tipTextNeedsTipsEnabledFirst()
    {
        Host host;
        // A text given while tips are off is dropped and not kept for later, so the order of
        // EnableTip and SetTipText matters.
        host.link->SetTipText(QStringLiteral("Get more help"));
        QVERIFY(host.link->toolTip().isEmpty());
        // Enabling afterwards does not bring that text back.
        host.link->EnableTip(true);
        QVERIFY(host.link->toolTip().isEmpty());
        host.link->SetTipText(QStringLiteral("Get more help"));
        QCOMPARE(host.link->toolTip(), QStringLiteral("Get more help"));
        // Turning tips off does not clear the tip already set; it only makes the label ignore the
        // texts that follow, so "Other" does not arrive.
        host.link->EnableTip(false);
        host.link->SetTipText(QStringLiteral("Other"));
        QCOMPARE(host.link->toolTip(), QStringLiteral("Get more help"));
    }

    void clickRule_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("notify");
        QTest::addColumn<QStringList>("opened");
        QTest::addColumn<int>("notifications");
        QTest::newRow("opens its address")
            << "http://www.corvalis.example/trellion.html" << false
            << QStringList{"http://www.corvalis.example/trellion.html"} << 0;
        // Has the same address as the row before, so the notify flag alone moves the click from
        // the opener to the signal.
        QTest::newRow("notifying link never opens its address")
            << "http://www.corvalis.example/trellion.html" << true << QStringList{} << 1;
        QTest::newRow("notifying link without address") << "" << true << QStringList{} << 1;
    }
    void clickRule()
    {
        QFETCH(QString, url);
        QFETCH(bool, notify);
        QFETCH(QStringList, opened);
        QFETCH(int, notifications);
        Host host;
        host.link->SetTargetUrl(url);
        host.link->SetParentNotify(notify);
        // The spy is connected before the click, since it records only what is emitted from then
        // on.
        QSignalSpy clicked(host.link, &HyperlinkLabel::hyperlinkClicked);
        QTest::mouseClick(host.link, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(host.opener.opened, opened);
        QCOMPARE(clicked.count(), notifications);
        if (notifications > 0) {
            QCOMPARE(clicked.first().first().toInt(), 1018);
        }
        // The second press of a double click is no further click.
        QTest::mouseDClick(host.link, Qt::LeftButton, {}, QPoint(5, 5));
        // Neither the opener's list nor the spy is cleared after the first click, so comparing
        // with the same expected values shows that the double click and its release added nothing.
        QTest::mouseRelease(host.link, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(host.opener.opened, opened);
        QCOMPARE(clicked.count(), notifications);
    }

    void rightClickDoesNothing()
    {
        Host host;
        // The address gives the label something to open, so the empty list below comes from the
        // button used and not from a missing address.
        host.link->SetTargetUrl(QStringLiteral("http://www.corvalis.example/"));
        QTest::mouseClick(host.link, Qt::RightButton, {}, QPoint(5, 5));
        QVERIFY(host.opener.opened.isEmpty());
    }
};

// Widgets, fonts and rendering need a full QApplication, which this macro creates.
QTEST_MAIN(TestHyperlink)
#include "test_hyperlink.moc"
