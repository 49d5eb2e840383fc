#pragma once

#include <QPixmap>

class QPalette;

namespace trellion::ui {

// Bitmap 134 (ascending, pointing up) or 133 (descending, pointing down), its greys mapped
// to the palette's 3D colours so that its background follows the header's button face.
QPixmap loadSortArrowBitmap(bool ascending, const QPalette& palette);

} // namespace trellion::ui
