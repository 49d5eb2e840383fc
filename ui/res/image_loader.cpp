#include "ui/res/image_loader.h"

#include "ui/res/image_table.h"

#include <mutex>

// Resources compiled into a static library are registered only when something asks for them.
static void registerImages()
{
    static std::once_flag once;
    std::call_once(once, [] { Q_INIT_RESOURCE(images); });
}

namespace trellion::ui {

QPixmap loadImage(int id)
{
    registerImages();
    const char* path = imagePath(id);
    return path != nullptr ? QPixmap(QString::fromLatin1(path)) : QPixmap();
}

QPixmap loadImage(int id, qreal devicePixelRatio)
{
    const QPixmap plain = loadImage(id);
    if (plain.isNull() || devicePixelRatio <= 1.0) {
        return plain;
    }
    // The icon finds the "@2x" file beside the named one by itself.
    return QIcon(resourcePath(id)).pixmap(plain.deviceIndependentSize().toSize(), devicePixelRatio);
}

QString resourcePath(int id)
{
    registerImages();
    const char* path = imagePath(id);
    return path != nullptr ? QString::fromLatin1(path) : QString();
}

QIcon applicationIcon()
{
    registerImages();
    QIcon icon;
    for (const char* path : applicationIconPaths()) {
        icon.addFile(QString::fromLatin1(path));
    }
    return icon;
}

} // namespace trellion::ui
