#include "ui/res/dialog_template.h"
#include "ui/res/resource_ids.h"

namespace trellion::ui {
namespace {

// Main window, in template order (which is also the tab order).
constexpr TemplateItem MainItems[] = {
    {IdReportButton, ItemKind::PushButton, TabStop | DefaultButton, "Report", 331, 308, 57, 18, 0},
    {IdAutomaticRadio, ItemKind::RadioButton, Group, "", 183, 73, 9, 8, 0},
    {IdManualRadio, ItemKind::RadioButton, NoStyle, "", 244, 73, 9, 8, 0},
    {IdRangeLabel, ItemKind::StaticText, RightAligned | Group, "IP Address Range:", 55, 90, 111, 9,
     0},
    {IdResultsList, ItemKind::ListView, TabStop, "", 7, 154, 456, 146, 0},
    {IdNetworkScanLabel, ItemKind::StaticText, RightAligned | Group, "Network Scan:", 73, 73, 93, 8,
     0},
    {IdBannerPicture, ItemKind::Picture, NoStyle, "", 0, 0, 470, 62, BitmapBanner},
    {IdRangeGroupBox, ItemKind::GroupBox, NoStyle, "", 6, 61, 456, 87, 0},
    {NoId, ItemKind::BlackRect, NoStyle, "", 271, 94, 3, 1, 0},
    {IdHelpLink, ItemKind::StaticText, Group, "Show Help", 388, 50, 46, 9, 0},
    {IdAboutLink, ItemKind::StaticText, Group, "About", 439, 50, 23, 9, 0},
    {IdVersionNoticeLink, ItemKind::StaticText, Group, "", 7, 51, 231, 9, 0},
    {IdStartStopButton, ItemKind::PushButton, TabStop | DefaultButton, "Start Scan", 188, 118, 94,
     24, 0},
    {IdCloseButton, ItemKind::PushButton, TabStop | DefaultButton, "Close", 406, 308, 57, 18, 0},
    {IdDownloadLink, ItemKind::StaticText, Group, "Download 100+ Free Security Tools from Corvalis",
     7, 313, 251, 8, 0},
    {NoId, ItemKind::EtchedLine, NoStyle, "", 96, 110, 278, 1, 0},
    {IdAutomaticLabel, ItemKind::StaticText, NoStyle, "Automatic", 195, 73, 33, 8, 0},
    {IdManualLabel, ItemKind::StaticText, NoStyle, "Manual", 256, 73, 29, 8, 0},
    {IdRangeStartAddress, ItemKind::IpAddress, TabStop, "", 183, 88, 81, 13, 0},
    {IdRangeEndAddress, ItemKind::IpAddress, TabStop, "", 282, 88, 81, 13, 0},
};

// About box. The three maker's labels carry texts of our own.
constexpr TemplateItem AboutItems[] = {
    {NoId, ItemKind::Picture, NoStyle, "", 27, 50, 43, 39, BitmapLogo},
    {IdAboutTitle, ItemKind::StaticText, NoPrefix, "Trellion v5.0", 59, 13, 152, 12, 0},
    {IdAboutWebLink, ItemKind::StaticText, NoPrefix, "", 93, 85, 107, 8, 0},
    {NoId, ItemKind::EtchedLine, NoStyle, "", 1, 34, 239, 1, 0},
    {NoId, ItemKind::EtchedLine, NoStyle, "", 1, 114, 239, 1, 0},
    {IdAboutMakerLine1, ItemKind::StaticText, NoStyle, "Local network host discovery", 93, 59, 132,
     8, 0},
    {IdAboutMakerLine2, ItemKind::StaticText, NoStyle, "Made by Corvalis", 93, 69, 132, 8, 0},
    {IdAboutCopyright, ItemKind::StaticText, NoStyle, "Free to use and share. No warranty.", 7, 121,
     211, 8, 0},
};

constexpr DialogTemplate MainTemplate{DialogMain, "", 469, 333, MainItems};
constexpr DialogTemplate AboutTemplate{DialogAbout, "About Trellion", 241, 137, AboutItems};

int mulDiv(int value, int numerator, int denominator)
{
    // Rounds half away from zero, so that a layout lands on the same pixels at every size.
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator
                                         : (product - half) / denominator);
}

} // namespace

const DialogTemplate& mainDialogTemplate()
{
    return MainTemplate;
}

const DialogTemplate& aboutDialogTemplate()
{
    return AboutTemplate;
}

int dluToPixelsX(int x)
{
    return mulDiv(x, 6, 4);
}

int dluToPixelsY(int y)
{
    return mulDiv(y, 13, 8);
}

PixelRect dluRectToPixels(int x, int y, int width, int height)
{
    const int left = dluToPixelsX(x);
    const int top = dluToPixelsY(y);
    return {left, top, dluToPixelsX(x + width) - left, dluToPixelsY(y + height) - top};
}

} // namespace trellion::ui
