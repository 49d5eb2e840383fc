/*
 * Turns a finished ScanReport into text in the chosen output format. The table and CSV writers
 * share the cells built by hostCells, while html, txt and xml go through reportRows, which starts
 * from the row the window's list holds. Both ways pass the cells through scan::shownText before
 * they are laid out; JSON takes the report itself and escapes its strings in formatJson. The
 * report is only read here, so hosts come out in the order it holds them.
 */
#include "cli/scan_formats.h"

#include "cli/scan_compare.h"
#include "cli/scan_json.h"
#include "cli/text_columns.h"
#include "product_constants.h"
#include "report/report_writers.h"
#include "scan/foreign_text.h"

#include <algorithm>
#include <array>

namespace trellion::cli {
namespace {

std::vector<std::string> hostCells(const ScanHost& host, bool withStatus)
{
    const std::optional<ShownName> shown = shownName(host);
    std::vector<std::string> cells{scan::ipv4ToText(host.address), scan::macToText(host.mac),
                                   host.vendor.value_or(""),       shown ? shown->name : "",
                                   shown ? shown->source : "",     roleKey(host.role)};
    if (withStatus) {
        // A changed host reads like "changed (was 00:11:22:33:44:55)"; a host without a mark
        // starts from an empty text.
        std::string status = host.mark ? markKey(*host.mark) : "";
        if (host.previousMac) {
            status += " (was " + *host.previousMac + ")";
        }
        cells.push_back(status);
    }
    // Names come from the network, vendors from a registry file, and a compared sweep's texts
    // from its file: none reaches a terminal or a spreadsheet as commands.
    for (std::string& cell : cells) {
        cell = scan::shownText(cell);
    }
    return cells;
}

} // namespace

std::string formatTable(const ScanReport& report)
{
    // Either kind of comparison sets marks, so either one brings the STATUS column; header and
    // cells must use the same flag, or the rows differ in length.
    const bool withStatus = report.comparedWith.has_value() || report.markedFromStore;
    std::vector<std::vector<std::string>> lines;
    lines.push_back({"ADDRESS", "MAC", "VENDOR", "NAME", "FROM", "ROLE"});
    if (withStatus) {
        lines.front().push_back("STATUS");
    }
    for (const ScanHost& host : report.hosts) {
        lines.push_back(hostCells(host, withStatus));
    }
    return alignedColumns(lines);
}

std::string formatCsv(const ScanReport& report)
{
    std::string csv = "address,mac,vendor,name,name_source,role,status\n";
    for (const ScanHost& host : report.hosts) {
        std::vector<std::string> cells = hostCells(host, false);
        // The status is the bare key, without the previous MAC address, and stays empty for an
        // unmarked host, so each line keeps the seven fields of the header. It is added after
        // hostCells has cleaned the others because markKey returns fixed words.
        cells.push_back(host.mark ? markKey(*host.mark) : "");
        csv += csvLine(cells);
    }
    return csv;
}

std::vector<results::ReportRow> reportRows(const ScanReport& report)
{
    std::vector<results::ReportRow> rows;
    for (const ScanHost& host : report.hosts) {
        results::ReportRow row = listRow(host);
        if (const std::string mark = markDescription(host); !mark.empty()) {
            // A description D and a mark M give "D (M)"; with no description the mark stands
            // alone.
            row[3] = row[3].empty() ? mark : row[3] + " (" + mark + ")";
        }
        for (std::string& cell : row) {
            cell = scan::shownText(cell);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string formatOutput(const ScanReport& report, OutputFormat format)
{
    switch (format) {
    case OutputFormat::Table:
        return formatTable(report);
    case OutputFormat::Csv:
        return formatCsv(report);
    case OutputFormat::Json:
        return formatJson(report, ProductVersion);
    case OutputFormat::Html:
        return report::composeHtmlReport(reportRows(report), report::productReportConstants(),
                                         report::prepareProductBanner(ProductVersion));
    case OutputFormat::Text:
        return report::composeTextReport(reportRows(report), report::productReportConstants());
    case OutputFormat::Xml:
        return report::composeXmlReport(reportRows(report), report::productReportConstants());
    }
    // Reached only by a value that is none of the enumerators, which gives an empty text.
    return {};
}

} // namespace trellion::cli
