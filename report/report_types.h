#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace trellion {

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

struct ReportType
{
    ReportFormat format;
    const char* label; // entry of the Save dialog's type list
    const char* extension;
    ReportViewer viewer;
};

// In the order of the Save dialog's type list.
inline constexpr std::array<ReportType, 4> ReportTypes{{
    {ReportFormat::Html, "HTML File (*.html)", ".html", ReportViewer::Browser},
    {ReportFormat::Text, "Text File (*.txt)", ".txt", ReportViewer::TextEditor},
    {ReportFormat::Xml, "XML File (*.xml)", ".xml", ReportViewer::TextEditor},
    {ReportFormat::Csv, "CSV File (*.csv)", ".csv", ReportViewer::TextEditor},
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

} // namespace trellion
