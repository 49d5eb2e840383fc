#pragma once

#include "app/dialog_services.h"
#include "report/enhanced_list_ctrl.h"

#include <QDialog>
#include <QIcon>
#include <atomic>
#include <memory>

#include <string>

class QLabel;
class QMenu;
class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace trellion {

class IpAddressCtrl;
class UiChannel;

// The main window: owns every control, runs the start-up sequence and routes the
// window's events to the handlers of each subsystem.
class CNorvaneDlg final : public QDialog
{
    Q_OBJECT
public:
    explicit CNorvaneDlg(DialogServices services, QWidget* parent = nullptr);
    ~CNorvaneDlg() override;

    // Runs the start-up sequence; false when the socket layer could not start (the
    // message has been shown and the window must not be shown).
    bool OnInitDialog();

    // Handlers, named after the commands they serve.
    void OnSysCommand(int command);
    int OnHyperlinkClicked(int itemId);
    void OnStartStop();
    void OnAutomatic();
    void OnManual();
    void OnStartAddressChanged();
    void OnCancel();
    void OnReport();
    void OnListRightClick();
    void OnCopyIpAddress();

    bool ValidateManualRange(std::uint32_t start, std::uint32_t end);
    void SaveSettings();
    void LoadSettings();
    void RepaintRangeArea();
    void OpenAboutDialog();
    void StartVersionCheck();

    // Report writers: false when the file could not be created (the message has been shown).
    bool WriteHtmlReport(const std::string& path);
    bool WriteTextReport(const std::string& path);
    bool WriteXmlReport(const std::string& path);
    bool WriteCsvReport(const std::string& path);

    QWidget* item(int id) const;
    const DialogServices& services() const { return m_services; }

    // Controls, named after their role.
    QRadioButton* AutomaticRadio = nullptr;
    QRadioButton* ManualRadio = nullptr;
    QPushButton* StartStopButton = nullptr;
    CEnhancedListCtrl* ResultsList = nullptr;
    QLabel* RangeLabel = nullptr;
    QLabel* BannerPicture = nullptr;
    IpAddressCtrl* RangeStartAddress = nullptr;
    IpAddressCtrl* RangeEndAddress = nullptr;
    QLabel* HelpLink = nullptr;
    QLabel* AboutLink = nullptr;
    QLabel* VersionNoticeLink = nullptr;
    QPushButton* ReportButton = nullptr;
    QPushButton* CloseButton = nullptr;
    QLabel* DownloadLink = nullptr;
    // The results list's context menu (menu 151), filled at control set-up.
    QMenu* CopyMenu = nullptr;

    // Ends the window: raises the stop flag and closes the channel before anything goes away.
    void done(int result) override;

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void DoDataExchange();
    void WireMessageTable();
    void SetUpControls();
    void SetUpResultsList();
    void ChooseStartupRange();
    void StartScanThread();

    DialogServices m_services;
    QIcon m_windowIcon;
    QList<QWidget*> m_items;
    bool m_layoutReady = false;
    bool m_resizeInProgress = false;
    // The workers' one way to the controls; closed when the window closes or goes away.
    std::shared_ptr<UiChannel> m_channel;
    // True from an accepted Start until the run has ended (a second press cannot start another).
    bool m_scanRunning = false;
};

} // namespace trellion
