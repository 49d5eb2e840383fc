// The Report command: the results written in the chosen format, then shown.
#include "product_constants.h"
#include "report/report_formats.h"
#include "ui/main_window.h"

namespace trellion::ui {

void MainWindow::OnReport()
{
    // The labels keep the order of ReportTypes; the index of the chosen one comes back in the
    // choice.
    std::vector<std::string> typeLabels;
    for (const report::ReportType& type : report::ReportTypes) {
        typeLabels.emplace_back(type.label);
    }
    const std::optional<SaveChoice> choice =
        m_services.saveDialog->askSaveFileName(this, report::ReportInitialName, typeLabels);
    if (!choice) {
        return;
    }
    // The type is settled before the path, since the final path depends on it. That path, not the
    // one typed, is written and then opened.
    const report::ReportType type = report::reportTypeFor(choice->typeIndex, choice->path);
    const std::string path = report::reportFinalPath(choice->path, type);
    // writeReport has already told the user of a failure, so the command just ends and no viewer
    // opens.
    if (!writeReport(type, path)) {
        return;
    }
    // The opened window is the confirmation; whether it opens is not reported.
    if (type.viewer == report::ReportViewer::Browser) {
        m_services.opener->OpenWithShell(path);
    } else {
        m_services.opener->openInTextEditor(path);
    }
}

bool MainWindow::writeReport(const report::ReportType& type, const std::string& path)
{
    // The banner is passed as a function, so it is prepared only if writeReportFile calls for it.
    if (!report::writeReportFile(path, type, m_results.reportRows(),
                                 report::productReportConstants(),
                                 [] { return report::prepareProductBanner(ProductVersion); })) {
        m_services.messages->showError(this, QString::fromUtf8(type.failureMessage));
        return false;
    }
    return true;
}

} // namespace trellion::ui
