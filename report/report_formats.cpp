/*
 * Settles which format a report is saved in and under what path, then has its bytes composed and
 * written. reportFinalPath and writeReportFile both take a ReportType such as reportTypeFor
 * returns. Looking a format up by extension and replacing the extension share extensionStart, so
 * both split a name at the same place.
 */
#include "report/report_formats.h"

#include <algorithm>

namespace trellion::report {

std::optional<ReportType> reportTypeAt(int typeIndex)
{
    // Rejecting anything below 1 keeps the cast from turning a negative index into a huge one; 4
    // gives element 3.
    if (typeIndex < 1 || typeIndex > static_cast<int>(ReportTypes.size())) {
        return std::nullopt;
    }
    return ReportTypes[static_cast<std::size_t>(typeIndex - 1)];
}

namespace {

// The extension starts at the last dot of the name, but an extension never holds a space:
// "notes.my report" has none.
std::size_t extensionStart(std::string_view name)
{
    std::size_t start = std::string_view::npos;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == ' ') {
            start = std::string_view::npos;
        } else if (name[i] == '.') {
            start = i;
        }
    }
    // Without an extension this is the name's length: substr from it is empty, substr up to it the
    // whole name.
    return start == std::string_view::npos ? name.size() : start;
}

bool sameLetters(std::string_view a, std::string_view b)
{
    const auto lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    };
    // Sizes are compared first, since std::equal reads as many characters of b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

std::string_view fileName(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

ReportType reportTypeFor(int typeIndex, std::string_view chosenPath)
{
    if (const std::optional<ReportType> type = reportTypeAt(typeIndex)) {
        return *type;
    }
    const std::string_view name = fileName(chosenPath);
    const std::string_view extension = name.substr(extensionStart(name));
    for (const ReportType& type : ReportTypes) {
        if (sameLetters(extension, type.extension)) {
            return type;
        }
    }
    return ReportTypes.front();
}

std::string reportFinalPath(std::string_view chosenPath, const ReportType& type)
{
    // Only the part after the last slash is searched for a dot, so "/my.reports/hosts" saved as
    // text becomes "/my.reports/hosts.txt".
    const std::size_t slash = chosenPath.rfind('/');
    const std::string_view directory =
        slash == std::string_view::npos ? std::string_view{} : chosenPath.substr(0, slash + 1);
    const std::string_view name =
        slash == std::string_view::npos ? chosenPath : chosenPath.substr(slash + 1);
    std::string path(directory);
    path += name.substr(0, extensionStart(name));
    path += type.extension;
    return path;
}

bool writeReportFile(const std::string& path, const ReportType& type,
                     const std::vector<results::ReportRow>& rows, const ReportConstants& constants,
                     const BannerPreparer& prepareBanner)
{
    // The lambda refers to the arguments, so it must run before this call returns.
    return saveReportFile(path, [&] { return type.compose(rows, constants, prepareBanner); });
}

} // namespace trellion::report
