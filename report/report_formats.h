#pragma once

#include "report/report_writers.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace trellion::report {

// The report formats, numbered as the Save dialog's type list reports them (1-based).
enum class ReportFormat
{
    Html = 1,
    Text = 2,
    Xml = 3,
    Csv = 4,
};

// How a finished report is shown to the user.
enum class ReportViewer
{
    Browser,    // the program the desktop associates with the file
    TextEditor, // the desktop's plain-text editor
};

// The bytes of a report; the banner is prepared only by a format that shows it, and only once
// the file could be created.
using ReportComposer = std::string (*)(const std::vector<results::ReportRow>& rows,
                                       const ReportConstants& constants,
                                       const BannerPreparer& prepareBanner);

// Everything that differs between the formats.
struct ReportType
{
    ReportFormat format;
    const char* label; // entry of the Save dialog's type list
    const char* extension;
    ReportViewer viewer;
    const char* failureMessage; // shown when the file cannot be created or written
    ReportComposer compose;
};

// In the order of the Save dialog's type list.
inline constexpr std::array<ReportType, 4> ReportTypes{{
    {ReportFormat::Html, "HTML File (*.html)", ".html", ReportViewer::Browser,
     HtmlReportFailureMessage,
     [](const std::vector<results::ReportRow>& rows, const ReportConstants& constants,
        const BannerPreparer& prepareBanner) {
         return composeHtmlReport(rows, constants, prepareBanner());
     }},
    {ReportFormat::Text, "Text File (*.txt)", ".txt", ReportViewer::TextEditor,
     TextReportFailureMessage,
     [](const std::vector<results::ReportRow>& rows, const ReportConstants& constants,
        const BannerPreparer&) {
         return composeTextReport(rows, constants);
     }},
    {ReportFormat::Xml, "XML File (*.xml)", ".xml", ReportViewer::TextEditor,
     XmlReportFailureMessage,
     [](const std::vector<results::ReportRow>& rows, const ReportConstants& constants,
        const BannerPreparer&) {
         return composeXmlReport(rows, constants);
     }},
    {ReportFormat::Csv, "CSV File (*.csv)", ".csv", ReportViewer::TextEditor,
     CsvReportFailureMessage,
     [](const std::vector<results::ReportRow>& rows, const ReportConstants&,
        const BannerPreparer&) {
         return composeCsvReport(rows);
     }},
}};

inline constexpr char ReportInitialName[] = "TrellionReport";

// The type chosen in the Save dialog; nothing for an index outside 1 to 4.
std::optional<ReportType> reportTypeAt(int typeIndex);

// The type a Save dialog's answer stands for: the one at its index; when the dialog named no
// entry of the list (a desktop's dialog may spell the chosen filter otherwise), the one whose
// extension the chosen file has, in any case; else HTML, the list's first.
ReportType reportTypeFor(int typeIndex, std::string_view chosenPath);

// The path a report is written to: the chosen directory, the chosen file name without its
// extension, then the extension of the chosen type. A typed extension is never kept, so
// "hosts.csv" saved as HTML becomes "hosts.html" and "a.b.c" saved as text "a.b.txt".
std::string reportFinalPath(std::string_view chosenPath, const ReportType& type);

// Saves the report of the given type at path (saveReportFile). False when the file cannot be
// created, fully written or put in place; the older file is then as it was, and nothing else
// happens (no banner either).
bool writeReportFile(const std::string& path, const ReportType& type,
                     const std::vector<results::ReportRow>& rows, const ReportConstants& constants,
                     const BannerPreparer& prepareBanner);

} // namespace trellion::report
