/*
 * Puts a widget into a known state, captures it as an image and measures the pixels. Colours from
 * the palette, together with synthetic enter, move and leave events, settle what is drawn; the
 * capture then goes to the scanning functions, which take any QImage and keep no state between
 * calls. Pointer events must be sent before the capture whose effect they should show.
 */
#pragma once

// Small helpers for tests that look at what widgets draw.
#include <QCoreApplication>
#include <QEnterEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPalette>
#include <QWidget>

namespace trellion::testing {

// Fixed system colours, so drawings can be checked pixel by pixel.
inline QPalette classicPalette()
{
    QPalette palette;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Button, QColor(0xC0, 0xC0, 0xC0));
        palette.setColor(group, QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
        palette.setColor(group, QPalette::Light, QColor(0xFF, 0xFF, 0xFF));
        palette.setColor(group, QPalette::Midlight, QColor(0xDF, 0xDF, 0xDF));
        palette.setColor(group, QPalette::Dark, QColor(0x80, 0x80, 0x80));
        palette.setColor(group, QPalette::Shadow, QColor(0x00, 0x00, 0x00));
        palette.setColor(group, QPalette::ButtonText, QColor(0x00, 0x00, 0x00));
        palette.setColor(group, QPalette::WindowText, QColor(0x00, 0x00, 0x00));
    }
    // Disabled gets fewer roles than the two groups above; a role not set here keeps what the
    // default-constructed palette gives it.
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Disabled, QPalette::Button, QColor(0xC0, 0xC0, 0xC0));
    palette.setColor(QPalette::Disabled, QPalette::Light, QColor(0xFF, 0xFF, 0xFF));
    palette.setColor(QPalette::Disabled, QPalette::Midlight, QColor(0xDF, 0xDF, 0xDF));
    palette.setColor(QPalette::Disabled, QPalette::Dark, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Disabled, QPalette::Shadow, QColor(0x00, 0x00, 0x00));
    return palette;
}

// RGB32 makes every pixel read back with alpha 0xFF, so a colour built with qRgb() compares equal
// by value.
inline QImage render(QWidget* widget)
{
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The pointer enters a widget and moves to `at` with no button held.
inline void hover(QWidget* widget, QPoint at)
{
    const QPointF local(at);
    const QPointF global(widget->mapToGlobal(at));
    // Enter goes before the move, as with a real pointer. sendEvent delivers at once and takes no
    // ownership, so events on the stack suffice.
    QEnterEvent enter(local, local, global);
    QCoreApplication::sendEvent(widget, &enter);
    QMouseEvent move(QEvent::MouseMove, local, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &move);
}

inline void leave(QWidget* widget)
{
    QEvent leaveEvent(QEvent::Leave);
    QCoreApplication::sendEvent(widget, &leaveEvent);
}

// Along one row or column, the first and last pixel that differ from `ground`, looking only
// between `from` and `to` (exclusive); -1 when there is none.
struct Span
{
    int first = -1;
    int last = -1;
};

// Both ends are inclusive and gaps are ignored: ink at 3, 4 and 7 gives first 3, last 7. The row
// and the range must lie inside the image.
inline Span inkAlongRow(const QImage& image, int y, int from, int to, QRgb ground)
{
    Span span;
    for (int x = from; x < to; ++x) {
        if (image.pixel(x, y) != ground) {
            if (span.first < 0) {
                span.first = x;
            }
            span.last = x;
        }
    }
    return span;
}

inline Span inkAlongColumn(const QImage& image, int x, int from, int to, QRgb ground)
{
    Span span;
    for (int y = from; y < to; ++y) {
        if (image.pixel(x, y) != ground) {
            if (span.first < 0) {
                span.first = y;
            }
            span.last = y;
        }
    }
    return span;
}

// Unites one-pixel rectangles: matches at (2,1) and (5,3) give QRect(2, 1, 4, 3). Without a match
// the rectangle stays null.
inline QRect boundsOf(const QImage& image, QRgb colour)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == colour) {
                bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return bounds;
}

template <typename Predicate> int countPixels(const QImage& image, Predicate predicate)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += predicate(image.pixel(x, y)) ? 1 : 0;
        }
    }
    return count;
}

// The limits are strict: pure red passes, while red blended half with white (255, 128, 128) does
// not.
inline bool isReddish(QRgb pixel)
{
    return qRed(pixel) > 180 && qGreen(pixel) < 90 && qBlue(pixel) < 90;
}

// QRect's right() and bottom() are inclusive, hence <=: a 4 by 2 area at the origin runs to x 3, y
// 1, and divides by 8. The area must not be empty, or the divisor is zero.
inline double meanGrey(const QImage& image, const QRect& area)
{
    double sum = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            sum += qGray(image.pixel(x, y));
        }
    }
    return sum / (area.width() * area.height());
}

} // namespace trellion::testing
