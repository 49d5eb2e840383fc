#include "ui/res/image_table.h"

#include "ui/res/resource_ids.h"

namespace trellion::ui {
namespace {

struct ImageFile
{
    int id;
    const char* path;
};

constexpr const char* ApplicationIconFiles[] = {
    ":/images/trellion-16.png",  ":/images/trellion-22.png",  ":/images/trellion-24.png",
    ":/images/trellion-32.png",  ":/images/trellion-48.png",  ":/images/trellion-64.png",
    ":/images/trellion-128.png", ":/images/trellion-256.png",
};

constexpr ImageFile ImageFiles[] = {
    {IconApplication, ":/images/trellion-256.png"},
    {BitmapSortDown, ":/images/sort-down-14.png"},
    {BitmapSortUp, ":/images/sort-up-14.png"},
    {IconScanNormal, ":/images/logo-26.png"},
    {IconScanHover, ":/images/logo-28.png"},
    {BitmapBanner, ":/images/banner-705x100.png"},
    {BitmapLogo, ":/images/logo-64.png"},
    {IconScanDisabled, ":/images/logo-26-greyed.png"},
    {IconCloseNormal, ":/images/power-18.png"},
    {IconCloseDisabled, ":/images/power-18-greyed.png"},
    {IconCloseHover, ":/images/power-20.png"},
    {IconReportNormal, ":/images/document-18.png"},
    {IconReportDisabled, ":/images/document-18-greyed.png"},
    {IconReportHover, ":/images/document-20.png"},
    {IconRow, ":/images/logo-24.png"},
    {BitmapCopy, ":/images/copy-13.png"},
};

} // namespace

const char* imagePath(int id)
{
    for (const ImageFile& file : ImageFiles) {
        if (file.id == id) {
            return file.path;
        }
    }
    return nullptr;
}

std::span<const char* const> applicationIconPaths()
{
    return ApplicationIconFiles;
}

} // namespace trellion::ui
