#include "report/report_writers.h"

#include "platform/file_replacement.h"
#include "platform/private_directory.h"
#include "product_constants.h"
#include "report/banner_bitmap.h"

#include <algorithm>
#include <string_view>

namespace trellion::report {

ReportConstants productReportConstants()
{
    return {ProductVersion, ProductPageUrl, MakerSiteUrl, MakerSiteName};
}

namespace {

// The HTML writer keeps at most 999 characters of a cell, the text and XML writers 9999.
constexpr std::size_t HtmlCellLimit = 999;
constexpr std::size_t TextCellLimit = 9999;

// The first `limit` characters of a UTF-8 text; a character is never cut in two.
std::string_view firstCharacters(std::string_view text, std::size_t limit)
{
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool continuation = (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
        if (!continuation && characters++ == limit) {
            return text.substr(0, i);
        }
    }
    return text;
}

std::size_t characterCount(std::string_view text)
{
    std::size_t characters = 0;
    for (const char byte : text) {
        if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) {
            ++characters;
        }
    }
    return characters;
}

// U+FFFD, written where a cell holds something the markup reports cannot carry.
constexpr std::string_view ReplacementCharacter = "\xEF\xBF\xBD";

bool isContinuation(std::string_view text, std::size_t i)
{
    return i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence at text[i] (overlong forms, surrogates and
// code points past U+10FFFF are not), with its code point; 0 when there is none.
std::size_t utf8SequenceAt(std::string_view text, std::size_t i, char32_t& codePoint)
{
    const auto byte = [&](std::size_t k) {
        return static_cast<unsigned char>(text[i + k]);
    };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0Fu;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07u;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (i + 1 >= text.size() || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (!isContinuation(text, i + k)) {
            return 0;
        }
        codePoint = (codePoint << 6) | (byte(k) & 0x3Fu);
    }
    return length;
}

// The characters an XML 1.0 document may hold; any other one leaves it unreadable.
bool allowedInXml(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The four markup characters become entity references; a character XML does not allow (a
// control character from a hosts file, say) or a byte that is not UTF-8 becomes U+FFFD, so
// the HTML and XML reports stay readable whatever a name source handed over.
std::string escapeMarkup(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t codePoint = 0;
        const std::size_t length = utf8SequenceAt(text, i, codePoint);
        if (length == 0 || !allowedInXml(codePoint)) {
            escaped += ReplacementCharacter;
            i += std::max<std::size_t>(length, 1);
            continue;
        }
        switch (codePoint) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        default:
            escaped += text.substr(i, length);
        }
        i += length;
    }
    return escaped;
}

// The banner's path as the path of a file URL: every byte but the unreserved characters and
// the slashes is percent-encoded, so a space, a quote, '#' or a non-ASCII folder name in the
// user's home reaches the browser as the file's own name.
std::string fileUrlPath(std::string_view path)
{
    constexpr char Hex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(path.size());
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
            byte == '~' || byte == '/') {
            encoded += c;
        } else {
            encoded += '%';
            encoded += Hex[byte >> 4];
            encoded += Hex[byte & 0xF];
        }
    }
    return encoded;
}

// Every line feed reaches the disk as CR LF, as a text-mode stream writes it.
std::string storedForm(std::string_view text)
{
    std::string stored;
    stored.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '\n') {
            stored += '\r';
        }
        stored += c;
    }
    return stored;
}

std::string markupCell(const results::ReportRow& row, std::size_t column, std::size_t limit)
{
    return escapeMarkup(firstCharacters(row[column], limit));
}

std::string_view trimmed(std::string_view text)
{
    constexpr std::string_view Blanks = " \t\n\r\v\f";
    const std::size_t end = text.find_last_not_of(Blanks);
    if (end == std::string_view::npos) {
        return {};
    }
    text = text.substr(0, end + 1);
    return text.substr(text.find_first_not_of(Blanks));
}

// A field is quoted with its quotes doubled, so that commas, quotes and line breaks inside
// it stay within its column.
std::string quotedCsvField(std::string_view field)
{
    std::string quoted = "\"";
    for (const char c : field) {
        if (c == '"') {
            quoted += '"';
        }
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string csvField(std::string_view field)
{
    if (field.find_first_of(",\"\r\n") != std::string_view::npos) {
        return quotedCsvField(field);
    }
    return std::string(field);
}

} // namespace

std::string composeHtmlReport(const std::vector<results::ReportRow>& rows,
                              const ReportConstants& constants, const std::string& bannerPath)
{
    std::string html;
    html += "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
            "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">";
    html += "<html xmlns=\"http://www.w3.org/1999/xhtml\">";
    html += "<head> <meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />";
    html += "<title>Trellion Report</title>";
    html += "<style> table { border-collapse:collapse; table-layout:auto; }";
    html += "th { font-family:\"Times New Roman\", Times, serif; "
            "font-size:medium;color:white;background-color:#222222; border:1px solid #666; }";
    html += "td { font-family:Verdana; font-size:10px;font-weight:bold; height:25px; border:1px "
            "solid  #bbb; }";
    html += "tr.firstrow { background-color:#E2E2FE; }";
    html += "tr.secondrow { \tbackground-color:#F2F2FF;}";
    html += "tr.hiddenrow { \tbackground-color:#FF5858; color:black}";
    html += "tr.suspiciousrow { background-color:#FFB95B; color:black}";
    html += "tr.analysisrow { background-color:#F2FF78; color:black}";
    html += "tr.normalrow { background-color:white; color:black}";
    html += ".dangerrow { background-color:#FF5858; color:black}";
    html += ".suspiciousrow { background-color:#FFB95B; color:black}";
    html += ".analysisrow { background-color:#f8f894; color:black}";
    html += ".normalrow { background-color:#F5F5F5; color:black}";
    html += ".greenrow { color:blue}";
    html += "tr { background-color:#FAFAFF; color:black;  }";
    html += ".footer { font-family:verdana; font-size:12px; color:black; }";
    html += "a:visited, a:link { "
            "border-width:0px;color:#0044ff;font-weight:bold;text-decoration:none;}";
    html += "a:active, a:hover { border-width: 0px 0px 1px 0px;font-weight:bold; "
            "border-bottom-style: dotted; border-bottom-color: #585858; }";
    html += "</style>";
    html += "<body style=\"width:98%\">";
    html += "<a style='border:0px;' href=\"" + constants.productPageUrl +
            "\" target='_blank'> <img src=\"file://" + fileUrlPath(bannerPath) +
            "\" style='border:0px;' width='100%' ></a><br>";
    html += "<center><h1 style='color:black;text-shadow: 1px 1px 2px #C0C0C0;font-family: "
            "Arial;'> Trellion Report </h1></center> <br><br> ";
    // The paragraph and the bold element opened here stay open: the expected bytes in
    // tests/golden/report pin them, and browsers render them the same either way.
    html += "<p class=\"footer\" style=\"color:#6C6CFF\"> <b> ";
    html += "<table width=100% cellspacing=5 cellpadding=5 "
            "style=\"padding-left:5px;margin-left:5px;\"> <tr style=\"height:35px\"> <th "
            "style=\"width:50px\">Index</th> ";
    html += "<th style=\"width:120px;\">Host IP Address</th> <th style=\"width:20%;\">Host "
            "Name</th> <th style=\"width:150px;\">Host MAC Address</th><th "
            "style=\"width:30%;\">Description</th> </tr>";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        html += "<tr class=\"normalrow\">";
        html += "<td>" + std::to_string(i + 1) + "</td>";
        for (std::size_t column = 0; column < 4; ++column) {
            html += "<td>" + markupCell(rows[i], column, HtmlCellLimit) + "</td>";
        }
        html += "</tr>";
    }
    html += "</table>";
    html += "<br><br><hr/><div class=\"footer\"> Report generated by <strong>'Trellion'</strong> "
            "(version " +
            constants.productVersion + ") from ";
    html +=
        "<a href=\"" + constants.productPageUrl + "\">" + constants.makerSiteName + ".</a> </div> ";
    html += " <br/> </body> </html> ";
    return storedForm(html);
}

std::string composeTextReport(const std::vector<results::ReportRow>& rows,
                              const ReportConstants& constants)
{
    std::string text;
    text += "\n" + std::string(42, ' ') + "Trellion Report";
    text += "\n";
    text +=
        "\n" + std::string(15, ' ') + "(For latest version visit " + constants.productPageUrl + ")";
    text += "\n\n";
    for (const results::ReportRow& row : rows) {
        text += "\n Host IP Address: ";
        text += firstCharacters(row[0], TextCellLimit);
        text += "\n Host Name: ";
        text += firstCharacters(row[1], TextCellLimit);
        text += "\n Host MAC Address: ";
        text += firstCharacters(row[2], TextCellLimit);
        text += "\n Description: ";
        text += firstCharacters(row[3], TextCellLimit);
        text += "\n" + std::string(84, '-') + "\n";
    }
    text += "\n\n\n" + std::string(84, '_');
    text += "\n Produced by Trellion from " + constants.makerSiteUrl + "\n\n\n";
    return storedForm(text);
}

std::string composeXmlReport(const std::vector<results::ReportRow>& rows,
                             const ReportConstants& constants)
{
    std::string xml;
    xml += "<?xml version='1.0' encoding='UTF-8'?>";
    xml += "\n<!-- Trellion Report  -->";
    xml += "\n<!-- For latest version visit " + constants.productPageUrl + " -->";
    xml += "\n\n<network_host_list>";
    for (const results::ReportRow& row : rows) {
        xml += "\n\n<host>\n   <ipaddress>" + markupCell(row, 0, TextCellLimit) + "</ipaddress>";
        xml += "\n   <hostname>" + markupCell(row, 1, TextCellLimit) + "</hostname>";
        xml += "\n   <mac_address>" + markupCell(row, 2, TextCellLimit) + "</mac_address>";
        xml += "\n   <description>" + markupCell(row, 3, TextCellLimit) + "</description>\n</host>";
    }
    xml += "\n\n</network_host_list>";
    return storedForm(xml);
}

std::string composeCsvReport(const std::vector<results::ReportRow>& rows)
{
    std::string csv = "Host IP Address,Host Name,Host MAC Address,Description\n";
    for (const results::ReportRow& row : rows) {
        for (std::size_t column = 0; column < 3; ++column) {
            csv += csvField(trimmed(row[column])) + ",";
        }
        // A description shorter than two characters leaves the last field empty.
        const std::string_view description = trimmed(row[3]);
        if (characterCount(description) >= 2) {
            csv += quotedCsvField(description);
        }
        csv += "\n";
    }
    return storedForm(csv);
}

std::string prepareProductBanner(const std::string& productVersion)
{
    const std::string name = "Trellion_banner_" + productVersion + ".bmp";
    if (const std::optional<std::string> directory = platform::privateDirectory()) {
        const std::string path = *directory + name;
        ExtractBannerBitmap(path);
        return path;
    }
    // No safe place for the picture: the report still names where it would be.
    const std::vector<std::string> candidates = platform::privateDirectoryCandidates();
    return (candidates.empty() ? std::string() : candidates.front()) + name;
}

// The report replaces an older file only once it is completely written
// (platform/file_replacement.h); it is composed, and the HTML banner prepared, only once the new
// file could be created.
bool saveReportFile(const std::string& path, const std::function<std::string()>& compose)
{
    return platform::replaceFile(path, compose);
}

} // namespace trellion::report
