#include "ui/main_window.h"

#include "product_constants.h"
#include "results/ui_channel.h"
#include "scan/local_network.h"
#include "ui/about_box.h"
#include "ui/controls/address_field.h"
#include "ui/controls/dialog_radio_button.h"
#include "ui/controls/hyperlink_label.h"
#include "ui/controls/shade_button.h"
#include "ui/devices/devices_window.h"
#include "ui/platform/font_factory.h"
#include "ui/res/image_loader.h"
#include "ui/res/resource_ids.h"
#include "ui/template_builder.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>

using namespace Qt::StringLiterals;

namespace trellion::ui {

MainWindow::MainWindow(WindowServices services, QWidget* parent)
    : QDialog(parent), m_services(std::move(services)),
      m_channel(std::make_shared<results::UiChannel>()),
      m_stopRequested(std::make_shared<std::atomic<bool>>(false))
{
    m_windowIcon = applicationIcon();
    CopyMenu = new QMenu(this);
}

MainWindow::~MainWindow()
{
    *m_stopRequested = true;
    m_channel->close();
    // Hiding the window as it goes takes the focus from a field being typed in, which then
    // reports its change: no handler of this window may run any more by then.
    if (RangeStartAddress != nullptr) {
        disconnect(RangeStartAddress, nullptr, this, nullptr);
    }
    // The Devices window's reader stops before anything it could reach goes.
    m_devicesWindow.reset();
    // The list's model watches the results, which go before the child widgets would.
    m_items.removeAll(ResultsList);
    delete ResultsList;
    ResultsList = nullptr;
}

void MainWindow::done(int result)
{
    // Closing asks nothing and waits for nobody: running workers are told to stop and can no
    // longer reach a control.
    *m_stopRequested = true;
    m_channel->close();
    QDialog::done(result);
}

QWidget* MainWindow::item(int id) const
{
    for (QWidget* widget : m_items) {
        if (widget->property("templateId").toInt() == id) {
            return widget;
        }
    }
    return nullptr;
}

void MainWindow::createControls()
{
    AutomaticRadio = new DialogRadioButton(this);
    ManualRadio = new DialogRadioButton(this);
    StartStopButton = new ShadeButton(this);
    ResultsList = new ResultsListView(this);
    RangeLabel = new QLabel(this);
    BannerPicture = new QLabel(this);
    RangeStartAddress = new AddressField(this);
    RangeEndAddress = new AddressField(this);
    HelpLink = new HyperlinkLabel(this);
    AboutLink = new HyperlinkLabel(this);
    VersionNoticeLink = new HyperlinkLabel(this);
    ReportButton = new ShadeButton(this);
    CloseButton = new ShadeButton(this);
    DownloadLink = new HyperlinkLabel(this);

    m_items = buildFromTemplate(this, mainDialogTemplate(),
                                {{IdAutomaticRadio, AutomaticRadio},
                                 {IdManualRadio, ManualRadio},
                                 {IdStartStopButton, StartStopButton},
                                 {IdResultsList, ResultsList},
                                 {IdRangeLabel, RangeLabel},
                                 {IdBannerPicture, BannerPicture},
                                 {IdRangeStartAddress, RangeStartAddress},
                                 {IdRangeEndAddress, RangeEndAddress},
                                 {IdHelpLink, HelpLink},
                                 {IdAboutLink, AboutLink},
                                 {IdVersionNoticeLink, VersionNoticeLink},
                                 {IdReportButton, ReportButton},
                                 {IdCloseButton, CloseButton},
                                 {IdDownloadLink, DownloadLink}});
    prepareCustomControls();
}

// The window's events and commands, in one place and in the order they are listed.
void MainWindow::connectSignals()
{
    connect(StartStopButton, &QPushButton::clicked, this, &MainWindow::OnStartStop);
    connect(AutomaticRadio, &QRadioButton::clicked, this, &MainWindow::OnAutomatic);
    connect(ManualRadio, &QRadioButton::clicked, this, &MainWindow::OnManual);
    connect(CloseButton, &QPushButton::clicked, this, &MainWindow::OnCancel);
    connect(ReportButton, &QPushButton::clicked, this, &MainWindow::OnReport);
    connect(RangeStartAddress, &AddressField::fieldChanged, this,
            &MainWindow::OnStartAddressChanged);
    for (HyperlinkLabel* link : {HelpLink, AboutLink, VersionNoticeLink, DownloadLink}) {
        connect(link, &HyperlinkLabel::hyperlinkClicked, this, &MainWindow::onHyperlinkClicked);
    }
    connect(ResultsList, &QWidget::customContextMenuRequested, this, &MainWindow::OnListRightClick);
    connect(ResultsList, &ResultsListView::shownColumnsChanged, this,
            &MainWindow::onShownColumnsChanged);
    connect(ResultsList, &ResultsListView::nameDeviceRequested, this, &MainWindow::nameDevice);
}

bool MainWindow::initialise()
{
    // 1. Create and bind the controls.
    setWindowTitle(QString::fromUtf8(ProductName) + u" - "_s + QString::fromUtf8(MakerSiteName));
    setFont(createFont(u"Tahoma"_s, -11, 400)); // 8 points at 96 DPI
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(templateClientSize(mainDialogTemplate()));
    createControls();
    connectSignals();
    // 2. Desktops here give programs no window menu: About is reached through its link.
    // 3. Window icons.
    setWindowIcon(m_windowIcon);
    // 4. Socket layer.
    if (!scan::InitNetwork(m_services.openSocket)) {
        m_services.messages->showError(
            this,
            u"Network initialization failed. Make sure your system is connected to Network"_s);
        return false;
    }
    // 5. Layout and decoration.
    SetUpControls();
    // 6. Local network discovery.
    scan::DiscoverLocalNetwork(m_local, *m_services.adapters, *m_services.hostNames);
    // 7. and 8. Range mode, then the saved settings over it.
    chooseStartupRange();
    LoadSettings();
    // 9. The version check, in the background.
    startVersionCheck();
    return true;
}

void MainWindow::onHyperlinkClicked(int itemId)
{
    if (itemId == IdAboutLink) {
        openAboutDialog();
    }
}

void MainWindow::openAboutDialog()
{
    AboutBox about(this, m_services.urlOpener);
    about.initialise();
    m_services.runModal(about);
}

void MainWindow::OnCancel()
{
    reject();
}

void MainWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        update();
        repaint();
    }
    if (event->type() == QEvent::WindowStateChange && !isMinimized()) {
        // Coming back from the minimised state refits the banner and repaints everything.
        refitBanner(width());
    }
    QDialog::changeEvent(event);
}

void MainWindow::keyPressEvent(QKeyEvent* event)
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

} // namespace trellion::ui
