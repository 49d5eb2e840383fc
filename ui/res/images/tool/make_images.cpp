// Renders Trellion's images from their sources: every icon and picture is drawn from an SVG in
// ui/res/images/src, the greyed (disabled) icons are made from the normal ones, and the header's
// sort arrows are drawn pixel by pixel.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

namespace {

QString g_sourceDir;
QString g_outputDir;
int g_failures = 0;

QImage render(const char* source, QSize size)
{
    QSvgRenderer renderer(g_sourceDir + u'/' + QString::fromLatin1(source));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "cannot read %s\n", source);
        ++g_failures;
        return image;
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    renderer.render(&painter);
    return image;
}

// The disabled look: no colour, lighter, a little faded.
QImage greyed(const QImage& source)
{
    QImage image = source.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int grey = 112 + qGray(line[x]) * 52 / 100;
            line[x] = qRgba(grey, grey, grey, qAlpha(line[x]) * 85 / 100);
        }
    }
    return image;
}

void save(const QImage& image, const char* name)
{
    const QString path = g_outputDir + u'/' + QString::fromLatin1(name);
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        ++g_failures;
        return;
    }
    std::printf("%s (%dx%d)\n", name, image.width(), image.height());
}

// 14 x 14 on the classic light grey: a triangle whose left side (and, pointing down, its top)
// is dark grey and whose other sides are white, as if lit from the top left.
QImage sortArrow(bool up)
{
    const QRgb ground = qRgb(0xC0, 0xC0, 0xC0);
    const QRgb dark = qRgb(0x80, 0x80, 0x80);
    const QRgb light = qRgb(0xFF, 0xFF, 0xFF);
    QImage image(14, 14, QImage::Format_RGB32);
    image.fill(ground);
    const int centre = 7;
    for (int y = 3; y <= 10; ++y) {
        const int half = up ? (y - 2) / 2 : (11 - y) / 2;
        const bool base = up ? y == 10 : y == 3;
        if (base) {
            for (int x = centre - half; x <= centre + half; ++x) {
                image.setPixel(x, y, up ? light : dark);
            }
            continue;
        }
        // The apex pixel takes the colour of the side the light does not reach.
        if (up) {
            image.setPixel(centre + half, y, light);
            image.setPixel(centre - half, y, dark);
        } else {
            image.setPixel(centre - half, y, dark);
            image.setPixel(centre + half, y, light);
        }
    }
    return image;
}

} // namespace

int main(int argc, char* argv[])
{
    QGuiApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: trellion-make-images SOURCE_DIR OUTPUT_DIR\n");
        return 2;
    }
    g_sourceDir = QString::fromLocal8Bit(argv[1]);
    g_outputDir = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(g_outputDir);

    // Icon 128, the application icon, in the sizes desktops ask for.
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QByteArray name = "trellion-" + QByteArray::number(size) + ".png";
        save(render("mark.svg", {size, size}), name.constData());
    }
    // The logo: row image 150, About bitmap 140.
    save(render("mark.svg", {24, 24}), "logo-24.png");
    save(render("mark.svg", {64, 64}), "logo-64.png");
    // The buttons' icons: Start/Stop 135, 142, 136, Report 146, 147, 148 and Close 143, 144,
    // 145, each also twice as large ("@2x") for screens with two device pixels to a pixel.
    for (const int scale : {1, 2}) {
        const QByteArray suffix = scale == 1 ? QByteArray(".png") : QByteArray("@2x.png");
        const auto buttonIcon = [&](const char* source, const char* name, int size) {
            const QImage image = render(source, {size * scale, size * scale});
            save(image, QByteArray(name + suffix).constData());
            return image;
        };
        save(greyed(buttonIcon("mark.svg", "logo-26", 26)),
             QByteArray("logo-26-greyed" + suffix).constData());
        buttonIcon("mark.svg", "logo-28", 28);
        save(greyed(buttonIcon("document.svg", "document-18", 18)),
             QByteArray("document-18-greyed" + suffix).constData());
        buttonIcon("document.svg", "document-20", 20);
        save(greyed(buttonIcon("power.svg", "power-18", 18)),
             QByteArray("power-18-greyed" + suffix).constData());
        buttonIcon("power.svg", "power-20", 20);
    }
    // Menu image 152, sort arrows 133 (down) and 134 (up), banner 138.
    save(render("copy.svg", {13, 13}), "copy-13.png");
    save(sortArrow(false), "sort-down-14.png");
    save(sortArrow(true), "sort-up-14.png");
    save(render("banner.svg", {705, 100}), "banner-705x100.png");
    return g_failures == 0 ? 0 : 1;
}
