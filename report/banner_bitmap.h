#pragma once

#include <QByteArray>

#include <optional>
#include <string>
#include <string_view>

namespace trellion::report {

// Writes the banner picture (bitmap resource 138) at `path` as a .bmp file, unless a regular
// file of that name exists: that one is reused whatever it holds. The file is created
// without following a symbolic link; a link found at the path is replaced, never written
// through. True when the file exists or was written.
bool ExtractBannerBitmap(const std::string& path);

// The same for any bottom-up BMP-layout bitmap given as its 40-byte info header
// followed by its pixel rows, as a resource holds it.
bool writeBitmapFileOnce(const std::string& path, std::string_view infoHeaderAndPixels);

// The .bmp file for a bitmap given as info header and pixel rows: the
// 14-byte file header, then the info header and the pixel rows the header describes.
// Nothing when the data does not hold what its header describes.
std::optional<std::string> bitmapFileBytes(std::string_view infoHeaderAndPixels);

// The banner resource: info header and pixel rows; empty when it is missing.
QByteArray bannerBitmapResource();

} // namespace trellion::report
