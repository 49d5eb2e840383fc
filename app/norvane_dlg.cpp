#include "app/norvane_dlg.h"

#include "app/about_dlg.h"
#include "app/template_builder.h"
#include "controls/ip_address_ctrl.h"
#include "controls/shade_button.h"
#include "controls/static_hyperlink.h"
#include "platform/font_factory.h"
#include "product_constants.h"
#include "res/image_loader.h"
#include "res/resource_ids.h"
#include "scan/host_probe.h"
#include "scan/local_network.h"
#include "scan/ui_channel.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>

using namespace Qt::StringLiterals;

namespace trellion {

CNorvaneDlg::CNorvaneDlg(DialogServices services, QWidget* parent)
    : QDialog(parent), m_services(std::move(services)), m_channel(std::make_shared<UiChannel>())
{
    m_windowIcon = res::applicationIcon();
    CopyMenu = new QMenu(this);
}

CNorvaneDlg::~CNorvaneDlg()
{
    StopRequested = true;
    m_channel->close();
    // Hiding the window as it goes takes the focus from a field being typed in, which then
    // reports its change: no handler of this window may run any more by then.
    if (RangeStartAddress != nullptr) {
        disconnect(RangeStartAddress, nullptr, this, nullptr);
    }
}

void CNorvaneDlg::done(int result)
{
    // Closing asks nothing and waits for nobody: running workers are told to stop and can no
    // longer reach a control.
    StopRequested = true;
    m_channel->close();
    QDialog::done(result);
}

QWidget* CNorvaneDlg::item(int id) const
{
    for (QWidget* widget : m_items) {
        if (widget->property("templateId").toInt() == id) {
            return widget;
        }
    }
    return nullptr;
}

void CNorvaneDlg::DoDataExchange()
{
    AutomaticRadio = new QRadioButton(this);
    ManualRadio = new QRadioButton(this);
    StartStopButton = new CxShadeButton(this);
    ResultsList = new CEnhancedListCtrl(this);
    RangeLabel = new QLabel(this);
    BannerPicture = new QLabel(this);
    RangeStartAddress = new IpAddressCtrl(this);
    RangeEndAddress = new IpAddressCtrl(this);
    HelpLink = new CStaticHyperLink(this);
    AboutLink = new CStaticHyperLink(this);
    VersionNoticeLink = new CStaticHyperLink(this);
    ReportButton = new CxShadeButton(this);
    CloseButton = new CxShadeButton(this);
    DownloadLink = new CStaticHyperLink(this);

    m_items = buildFromTemplate(this, res::mainDialogTemplate(),
                                {{res::IdAutomaticRadio, AutomaticRadio},
                                 {res::IdManualRadio, ManualRadio},
                                 {res::IdStartStopButton, StartStopButton},
                                 {res::IdResultsList, ResultsList},
                                 {res::IdRangeLabel, RangeLabel},
                                 {res::IdBannerPicture, BannerPicture},
                                 {res::IdRangeStartAddress, RangeStartAddress},
                                 {res::IdRangeEndAddress, RangeEndAddress},
                                 {res::IdHelpLink, HelpLink},
                                 {res::IdAboutLink, AboutLink},
                                 {res::IdVersionNoticeLink, VersionNoticeLink},
                                 {res::IdReportButton, ReportButton},
                                 {res::IdCloseButton, CloseButton},
                                 {res::IdDownloadLink, DownloadLink}});
    AttachCustomControls();
}

// The window's events and commands, in one place and in the order they are listed.
void CNorvaneDlg::WireMessageTable()
{
    connect(StartStopButton, &QPushButton::clicked, this, &CNorvaneDlg::OnStartStop);
    connect(AutomaticRadio, &QRadioButton::clicked, this, &CNorvaneDlg::OnAutomatic);
    connect(ManualRadio, &QRadioButton::clicked, this, &CNorvaneDlg::OnManual);
    connect(CloseButton, &QPushButton::clicked, this, &CNorvaneDlg::OnCancel);
    connect(ReportButton, &QPushButton::clicked, this, &CNorvaneDlg::OnReport);
    connect(RangeStartAddress, &IpAddressCtrl::fieldChanged, this,
            &CNorvaneDlg::OnStartAddressChanged);
    for (CStaticHyperLink* link : {HelpLink, AboutLink, VersionNoticeLink, DownloadLink}) {
        connect(link, &CStaticHyperLink::hyperlinkClicked, this, &CNorvaneDlg::OnHyperlinkClicked);
    }
    connect(CopyMenu, &QMenu::triggered, this, [this](QAction* action) {
        if (action->data().toInt() == res::CommandCopyIpAddress) {
            OnCopyIpAddress();
        }
    });
    connect(ResultsList, &QWidget::customContextMenuRequested, this,
            &CNorvaneDlg::OnListRightClick);
}

bool CNorvaneDlg::OnInitDialog()
{
    // 1. Create and bind the controls.
    setWindowTitle(QString::fromUtf8(ProductName) + u" - "_s + QString::fromUtf8(MakerSiteName));
    setFont(platform::createFont(u"Tahoma"_s, -11, 400)); // 8 points at 96 DPI
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(templateClientSize(res::mainDialogTemplate()));
    DoDataExchange();
    WireMessageTable();
    // 2. There is no window menu on this platform: the About command stays reachable through
    //    OnSysCommand and the About link.
    // 3. Window icons.
    setWindowIcon(m_windowIcon);
    // 4. Socket layer.
    if (!InitNetwork(m_services.openSocket)) {
        m_services.messages->showError(
            this,
            u"Network initialization failed. Make sure your system is connected to Network"_s);
        return false;
    }
    // 5. Layout and decoration.
    SetUpControls();
    // 6. Local network discovery.
    DiscoverLocalNetwork(localNetworkInfo(), *m_services.adapters, *m_services.hostNames);
    // 7. and 8. Range mode, then the saved settings over it.
    ChooseStartupRange();
    LoadSettings();
    // 9. The version check, in the background.
    StartVersionCheck();
    return true;
}

void CNorvaneDlg::OnSysCommand(int command)
{
    if ((command & 0xFFF0) == res::CommandAbout) {
        OpenAboutDialog();
    }
}

int CNorvaneDlg::OnHyperlinkClicked(int itemId)
{
    if (itemId == res::IdAboutLink) {
        OpenAboutDialog();
    }
    return 0;
}

void CNorvaneDlg::OpenAboutDialog()
{
    CAboutDlg about(this, m_services.urlOpener);
    about.OnInitDialog();
    m_services.runModal(about);
}

void CNorvaneDlg::OnCancel()
{
    reject();
}

void CNorvaneDlg::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        update();
        repaint();
    }
    if (event->type() == QEvent::WindowStateChange && !isMinimized()) {
        // Coming back from the minimised state refits the banner and repaints everything.
        OnSize(isMaximized() ? SizeMaximized : SizeRestored, width(), height());
    }
    QDialog::changeEvent(event);
}

void CNorvaneDlg::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter presses the focused push button (Close, Report); anywhere else it is the
        // default button's Start/Stop command.
        auto* focused = qobject_cast<QPushButton*>(focusWidget());
        if (focused != nullptr && focused != StartStopButton && focused->isEnabled()) {
            focused->click();
        } else if (StartStopButton->isEnabled()) {
            OnStartStop();
        }
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace trellion
