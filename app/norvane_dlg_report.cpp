// The Report command and its four writers.
#include "app/norvane_dlg.h"

#include "product_constants.h"
#include "report/report_types.h"
#include "report/report_writers.h"
#include "report/results_rows.h"

#include <QTreeWidget>

namespace trellion {

// Asks for a file name and type, writes the rows in that format and opens the finished file. The
// Write methods show their own error message, so a false result only has to end the command here.
void CNorvaneDlg::OnReport()
{
    // The labels keep the order of ReportTypes; the index that comes back with the choice is
    // turned into a type by reportTypeFor.
    std::vector<std::string> typeLabels;
    for (const ReportType& type : ReportTypes) {
        typeLabels.emplace_back(type.label);
    }
    const std::optional<platform::SaveChoice> choice =
        m_services.saveDialog->askSaveFileName(this, ReportInitialName, typeLabels);
    // Without a choice nothing is written and no message appears.
    if (!choice) {
        return;
    }
    const ReportType type = reportTypeFor(choice->typeIndex, choice->path);
    const std::string path = reportFinalPath(choice->path, type);
    // Stays false for a format without a case below, so no viewer would be opened on a file that
    // was not written.
    bool written = false;
    switch (type.format) {
    case ReportFormat::Html:
        written = WriteHtmlReport(path);
        break;
    case ReportFormat::Text:
        written = WriteTextReport(path);
        break;
    case ReportFormat::Xml:
        written = WriteXmlReport(path);
        break;
    case ReportFormat::Csv:
        written = WriteCsvReport(path);
        break;
    }
    if (!written) {
        return;
    }
    // The opened window is the confirmation; whether it opens is not reported.
    if (type.viewer == ReportViewer::Browser) {
        m_services.opener->OpenWithShell(path);
    } else {
        m_services.opener->OpenInTextEditor(path);
    }
}

// The rows are read from the results list at the moment of writing. The banner is passed as a
// callable, so writeHtmlReportFile decides when it is prepared.
bool CNorvaneDlg::WriteHtmlReport(const std::string& path)
{
    if (!writeHtmlReportFile(path, readReportRows(*ResultsList), productReportConstants(),
                             [] { return prepareProductBanner(ProductVersion); })) {
        m_services.messages->showError(this, QString::fromUtf8(HtmlReportFailureMessage));
        return false;
    }
    return true;
}

bool CNorvaneDlg::WriteTextReport(const std::string& path)
{
    if (!writeTextReportFile(path, readReportRows(*ResultsList), productReportConstants())) {
        m_services.messages->showError(this, QString::fromUtf8(TextReportFailureMessage));
        return false;
    }
    return true;
}

bool CNorvaneDlg::WriteXmlReport(const std::string& path)
{
    if (!writeXmlReportFile(path, readReportRows(*ResultsList), productReportConstants())) {
        m_services.messages->showError(this, QString::fromUtf8(XmlReportFailureMessage));
        return false;
    }
    return true;
}

// Unlike the other three writers, this one passes on the rows alone, without the product
// constants.
bool CNorvaneDlg::WriteCsvReport(const std::string& path)
{
    if (!writeCsvReportFile(path, readReportRows(*ResultsList))) {
        m_services.messages->showError(this, QString::fromUtf8(CsvReportFailureMessage));
        return false;
    }
    return true;
}

} // namespace trellion
