#pragma once

// Numeric item, command and resource ids of the program.
namespace trellion::ui {

inline constexpr int DialogAbout = 100;
inline constexpr int DialogMain = 102;

// Main dialog items.
inline constexpr int IdStartStopButton = 1; // the dialog's default button
inline constexpr int IdAutomaticRadio = 1001;
inline constexpr int IdManualRadio = 1002;
inline constexpr int IdResultsList = 1006;
inline constexpr int IdRangeLabel = 1007;
inline constexpr int IdNetworkScanLabel = 1010;
inline constexpr int IdDownloadLink = 1013;
inline constexpr int IdAutomaticLabel = 1014;
inline constexpr int IdManualLabel = 1015;
inline constexpr int IdHelpLink = 1018;
inline constexpr int IdAboutLink = 1019;
inline constexpr int IdVersionNoticeLink = 1020;
inline constexpr int IdRangeGroupBox = 1021;
inline constexpr int IdReportButton = 1023;
inline constexpr int IdCloseButton = 1024;
inline constexpr int IdRangeStartAddress = 1026;
inline constexpr int IdRangeEndAddress = 1027;
inline constexpr int IdBannerPicture = 1028;

// About dialog items.
inline constexpr int IdAboutTitle = 1014;
inline constexpr int IdAboutMakerLine1 = 1017;
inline constexpr int IdAboutWebLink = 1018;
inline constexpr int IdAboutCopyright = 1020;
inline constexpr int IdAboutMakerLine2 = 1021;

// Commands.

// Resources.
inline constexpr int IconApplication = 128;
inline constexpr int BitmapSortDown = 133;
inline constexpr int BitmapSortUp = 134;
inline constexpr int IconScanNormal = 135;
inline constexpr int IconScanHover = 136;
inline constexpr int BitmapBanner = 138;
inline constexpr int BitmapLogo = 140;
inline constexpr int IconScanDisabled = 142;
inline constexpr int IconCloseNormal = 143;
inline constexpr int IconCloseDisabled = 144;
inline constexpr int IconCloseHover = 145;
inline constexpr int IconReportNormal = 146;
inline constexpr int IconReportDisabled = 147;
inline constexpr int IconReportHover = 148;
inline constexpr int IconRow = 150;
inline constexpr int BitmapCopy = 152;

} // namespace trellion::ui
