#include "report/report_formats.h"

namespace trellion {

std::optional<ReportType> reportTypeAt(int typeIndex)
{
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
    return start == std::string_view::npos ? name.size() : start;
}

} // namespace

std::string reportFinalPath(std::string_view chosenPath, const ReportType& type)
{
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
                     const std::vector<ReportRow>& rows, const ReportConstants& constants,
                     const BannerPreparer& prepareBanner)
{
    return saveReportFile(path, [&] { return type.compose(rows, constants, prepareBanner); });
}

} // namespace trellion
