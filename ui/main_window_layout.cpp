// The main window's look: control set-up, painted background, transparent labels and the
// banner kept at the window's width.
#include "ui/main_window.h"

#include "product_constants.h"
#include "ui/controls/hyperlink_label.h"
#include "ui/controls/shade_button.h"
#include "ui/platform/font_factory.h"
#include "ui/res/resource_ids.h"
#include "ui/shaded_background.h"

#include <QLabel>
#include <QResizeEvent>

using namespace Qt::StringLiterals;

namespace trellion::ui {
namespace {

constexpr shade::Rgb Red{255, 0, 0};
constexpr shade::Rgb Black{0, 0, 0};

// The fonts the window makes for itself: "MS Shell Dlg", height in pixels.
QFont dialogFont(int height, int weight)
{
    return createFont(u"MS Shell Dlg"_s, height, weight);
}

} // namespace

// Binding the custom controls to their items, and the colours the items are drawn with.
void MainWindow::prepareCustomControls()
{
    for (ShadeButton* button : {StartStopButton, ReportButton, CloseButton}) {
        button->attach(ButtonStyle{});
        // Start/Stop stays the default button whichever button has the focus; Enter on a
        // focused button is handled by the window.
        button->setAutoDefault(false);
    }
    StartStopButton->setDefault(true);
    for (HyperlinkLabel* link : {HelpLink, AboutLink, VersionNoticeLink, DownloadLink}) {
        link->attach();
        if (m_services.urlOpener != nullptr) {
            link->setUrlOpener(m_services.urlOpener);
        }
    }
    // The background is painted whole at every paint, so nothing is erased first, and these
    // labels let it show behind their text; every other control keeps its usual colours.
    setAttribute(Qt::WA_OpaquePaintEvent);
    for (const int id : {IdRangeLabel, IdNetworkScanLabel, IdAutomaticLabel, IdManualLabel}) {
        if (QWidget* label = item(id)) {
            label->setAutoFillBackground(false);
        }
    }
}

void MainWindow::SetUpControls()
{
    // 1-7. The results list.
    setUpResultsList();

    // 8-10. The shaded buttons.
    StartStopButton->SetFaceFont(u"MS Shell Dlg"_s, 15, 600, false, false);
    StartStopButton->SetTipTexts(u"Click here to start the Wi-Fi Network Scan"_s, QString());
    StartStopButton->PrepareShading(8, 20, 5);
    StartStopButton->SetHoverTextColour(Red);
    StartStopButton->LoadIcons(IconScanNormal, Placement::Left, IconScanDisabled, IconScanHover, 8);

    ReportButton->SetTipTexts(u"Save the Wireless Network report to HTML/XML/TEXT/CSV file"_s,
                              QString());
    ReportButton->PrepareShading(8, 20, 5);
    ReportButton->SetHoverTextColour(Red);
    ReportButton->LoadIcons(IconReportNormal, Placement::Left, IconReportDisabled, IconReportHover,
                            6);

    CloseButton->SetTipTexts(u"Click here to close the application"_s, QString());
    CloseButton->PrepareShading(8, 20, 5);
    CloseButton->SetHoverTextColour(Red);
    CloseButton->LoadIcons(IconCloseNormal, Placement::Left, IconCloseDisabled, IconCloseHover, 6);

    // 11. No stop is pending before the first scan.
    *m_stopRequested = false;

    // 12-13. Bold, not underlined links along the top: help page and About box.
    m_linkFontA = dialogFont(14, 700);
    HelpLink->setFont(m_linkFontA);
    AboutLink->setFont(m_linkFontA);
    AboutLink->SetParentNotify(true);
    HelpLink->SetTargetUrl(QString::fromUtf8(ProductPageUrl));
    HelpLink->EnableTip(true);
    HelpLink->SetTipText(u"Get more help on 'Trellion'"_s);

    // 14. The new-version notice and the download link, black.
    m_linkFontB = dialogFont(14, 700);
    VersionNoticeLink->setFont(m_linkFontB);
    VersionNoticeLink->SetTargetUrl(QString::fromUtf8(ProductPageUrl));
    VersionNoticeLink->EnableTip(true);
    VersionNoticeLink->SetNormalColour(Black);
    VersionNoticeLink->SetTipText(u"Click here to Download New Version of 'Trellion'"_s);
    DownloadLink->setFont(m_linkFontB);
    DownloadLink->SetTargetUrl(QString::fromUtf8(DownloadPageUrl));
    DownloadLink->EnableTip(true);
    DownloadLink->SetNormalColour(Black);
    DownloadLink->SetHoverColour(Red);
    DownloadLink->SetTipText(
        u"Click here to download 100's of Free Security Tools from Corvalis"_s);

    // 15. Nothing to report before a scan found hosts.
    ReportButton->setEnabled(false);

    // 16-18. The banner's size as laid out, then fitted to the window.
    m_bannerWidth = static_cast<std::uint32_t>(BannerPicture->width());
    m_bannerHeight = static_cast<std::uint32_t>(BannerPicture->height());
    m_layoutReady = true;
    FitBanner(width());
}

void MainWindow::FitBanner(int width)
{
    if (m_bannerWidth == 0 || width < 0) {
        return; // no banner image to keep in proportion
    }
    const auto newWidth = static_cast<std::uint32_t>(width);
    const std::uint32_t newHeight = m_bannerHeight * newWidth / m_bannerWidth;
    // The picture keeps its natural size inside: the resized item only clips it.
    BannerPicture->resize(static_cast<int>(newWidth), static_cast<int>(newHeight));
    BannerPicture->show();
}

void MainWindow::refitBanner(int width)
{
    if (!m_layoutReady) {
        return;
    }
    m_resizeInProgress = true;
    FitBanner(width);
    m_resizeInProgress = false;
    update();
    repaint();
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // A minimised window shows no banner: it is refitted when the window comes back.
    if (!isMinimized()) {
        refitBanner(event->size().width());
    }
}

void MainWindow::paintEvent(QPaintEvent*)
{
    // While the banner is refitted, and while minimised (the desktop shows the window icon),
    // nothing is drawn.
    if (m_resizeInProgress || isMinimized()) {
        return;
    }
    paintShadedWindow(*this, BackgroundImage);
}

} // namespace trellion::ui
