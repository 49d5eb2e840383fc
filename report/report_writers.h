#pragma once

#include "results/report_row.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace trellion::report {

// The program's own texts that appear in the reports.
struct ReportConstants
{
    std::string productVersion;
    std::string productPageUrl;
    std::string makerSiteUrl;
    std::string makerSiteName;
};

// The values this build was made with.
ReportConstants productReportConstants();

// What each writer shows when its file cannot be created (or written).
inline constexpr char HtmlReportFailureMessage[] =
    "Failed to create file for exporting the scanned results.\nMake sure you have specified "
    "valid file path.";
inline constexpr char TextReportFailureMessage[] =
    "Failed to create file for saving the Trellion report.\nMake sure you have specified valid "
    "file path.";
inline constexpr char XmlReportFailureMessage[] =
    "Failed to create file for saving the Trellion Report.\nMake sure you have specified valid "
    "file path.";
inline constexpr char CsvReportFailureMessage[] =
    "Failed to create CSV file for exporting the scanning results.\nMake sure you have "
    "specified valid file path.";

// The reports' bytes exactly as they are stored: every line feed, whether from the format or
// from a cell, is stored as CR LF, as the expected files in tests/golden pin, so that a report
// reads the same in every viewer. The HTML format itself has no line feed.
std::string composeHtmlReport(const std::vector<results::ReportRow>& rows,
                              const ReportConstants& constants, const std::string& bannerPath);
std::string composeTextReport(const std::vector<results::ReportRow>& rows,
                              const ReportConstants& constants);
std::string composeXmlReport(const std::vector<results::ReportRow>& rows,
                             const ReportConstants& constants);
std::string composeCsvReport(const std::vector<results::ReportRow>& rows);

// Writes the banner picture the HTML report refers to, once the report file could be
// created, and returns its path.
using BannerPreparer = std::function<std::string()>;

// The banner file in the user's private directory, written on first use.
std::string prepareProductBanner(const std::string& productVersion);

// Saves a report at path: an older file there is replaced only once the new one is
// completely written (platform/file_replacement.h), and the report is composed only once the
// new file could be created. False when the file cannot be created, fully written or put in
// place; the older file is then as it was.
bool saveReportFile(const std::string& path, const std::function<std::string()>& compose);

} // namespace trellion::report
