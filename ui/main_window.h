#pragma once

#include "results/scan_results.h"
#include "scan/local_network.h"
#include "shade/shade_bitmap.h"
#include "ui/controls/hyperlink_label.h"
#include "ui/controls/shade_button.h"
#include "ui/results/results_list_view.h"
#include "ui/scan_run.h"
#include "ui/window_services.h"

#include <QDialog>
#include <QFont>
#include <QIcon>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class QLabel;
class QMenu;
class QPushButton;
class QRadioButton;

namespace trellion::results {
class UiChannel;
}
namespace trellion::report {
struct ReportType;
}

namespace trellion::ui {

class AddressField;
class DevicesWindow;

// The main window: owns every control, runs the start-up sequence and routes the
// window's events to the handlers of each subsystem.
class MainWindow final : public QDialog
{
    Q_OBJECT
public:
    explicit MainWindow(WindowServices services, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Runs the start-up sequence; false when the socket layer could not start (the
    // message has been shown and the window must not be shown).
    bool initialise();

    // Handlers, named after the commands they serve.
    void onHyperlinkClicked(int itemId);
    void OnStartStop();
    void OnAutomatic();
    void OnManual();
    void OnStartAddressChanged();
    void OnCancel();
    void OnReport();
    void OnListRightClick();
    void OnCopyIpAddress();
    void onShownColumnsChanged();
    // "Name this device…": asks the label of the device at address and keeps it in the device
    // store; an empty label removes it. Offered only for a row whose device the store holds.
    void nameDevice(scan::Ipv4 address);
    bool canNameDevice(int position) const;
    // Opens the Devices window (or brings it to the front): "Show All Devices…" in the list's
    // row menu and header menu, and Ctrl+D.
    void showDevices();
    DevicesWindow* devicesWindow() const { return m_devicesWindow.get(); }
    QAction* showDevicesAction() const { return m_showDevicesAction; }
    // Says why the device store cannot be used, the first time only.
    void tellStoreProblem(const QString& text);
    // Says that the store's server cannot be reached (problem) and sweeps are kept on this
    // machine meanwhile, the first time only.
    void tellSweepsKept(const QString& problem);

    bool ValidateManualRange(std::uint32_t start, std::uint32_t end);
    void SaveSettings();
    void LoadSettings();
    void RepaintRangeArea();
    void openAboutDialog();
    void startVersionCheck();

    // Writes the results as a report of the given type: false when the file could not be
    // created (the type's message has been shown).
    bool writeReport(const report::ReportType& type, const std::string& path);

    // Look: the banner kept at the window's width. refitBanner is what a size change of the
    // shown window does: fit the banner and repaint everything at once.
    void FitBanner(int width);
    void refitBanner(int width);

    QWidget* item(int id) const;
    const WindowServices& services() const { return m_services; }

    // The results of the last sweep, which the results list shows.
    results::ScanResults& results() { return m_results; }
    // What discovery learnt at start-up.
    const scan::LocalNetworkInfo& localNetwork() const { return m_local; }
    // Raised by Stop and by closing the window; every run holds it.
    bool stopRequested() const { return m_stopRequested->load(); }
    // The workers' way to the controls.
    const results::UiChannel& channel() const { return *m_channel; }
    RunState runState() const { return m_runState; }

    // Controls, named after their role.
    QRadioButton* AutomaticRadio = nullptr;
    QRadioButton* ManualRadio = nullptr;
    ShadeButton* StartStopButton = nullptr;
    ResultsListView* ResultsList = nullptr;
    QLabel* RangeLabel = nullptr;
    QLabel* BannerPicture = nullptr;
    AddressField* RangeStartAddress = nullptr;
    AddressField* RangeEndAddress = nullptr;
    HyperlinkLabel* HelpLink = nullptr;
    HyperlinkLabel* AboutLink = nullptr;
    HyperlinkLabel* VersionNoticeLink = nullptr;
    ShadeButton* ReportButton = nullptr;
    ShadeButton* CloseButton = nullptr;
    HyperlinkLabel* DownloadLink = nullptr;

    // The painted background, rebuilt at every paint.
    shade::ShadeBitmap BackgroundImage;
    // The results list's popup menu for a row, filled at control set-up.
    QMenu* CopyMenu = nullptr;

    // Ends the window: raises the stop flag and closes the channel before anything goes away.
    void done(int result) override;

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void createControls();
    void prepareCustomControls();
    void connectSignals();
    void SetUpControls();
    void setUpResultsList();
    // "Show All Devices…" in the list's menus, and its key.
    void setUpDevicesCommand();
    // Enables "Name this device…" for the selected row, before its popup menu shows.
    void offerNameDevice();
    void chooseStartupRange();
    void startScanThread();

    WindowServices m_services;
    QIcon m_windowIcon;
    QList<QWidget*> m_items;
    bool m_layoutReady = false;
    bool m_resizeInProgress = false;
    // The workers' one way to the controls; closed when the window closes or goes away.
    std::shared_ptr<results::UiChannel> m_channel;
    std::shared_ptr<std::atomic<bool>> m_stopRequested;
    scan::LocalNetworkInfo m_local;
    results::ScanResults m_results;
    // Where the run stands; Start/Stop decides by it, never by its caption. Not idle from an
    // accepted Start until the run has ended, so a second press cannot start another.
    RunState m_runState = RunState::Idle;
    bool m_storeProblemTold = false;
    bool m_sweepsKeptTold = false;
    QAction* m_showDevicesAction = nullptr;
    std::unique_ptr<DevicesWindow> m_devicesWindow;
    QFont m_linkFontA;
    QFont m_linkFontB;
    std::uint32_t m_bannerWidth = 0;
    std::uint32_t m_bannerHeight = 0;
};

} // namespace trellion::ui
