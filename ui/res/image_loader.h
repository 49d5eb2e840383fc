#pragma once

#include <QIcon>
#include <QPixmap>

namespace trellion::ui {

// An image resource at its own size; a null pixmap when the program has no such image.
QPixmap loadImage(int id);

// The same for a screen with devicePixelRatio device pixels to a pixel: drawn from the image's
// "@2x" version where there is one, so it stays sharp there; its size in pixels is the same.
QPixmap loadImage(int id, qreal devicePixelRatio);

// Where an image resource is found, for the Qt classes that load from a path; empty when
// the program has no such image.
QString resourcePath(int id);

// The application icon with all of its sizes.
QIcon applicationIcon();

} // namespace trellion::ui
