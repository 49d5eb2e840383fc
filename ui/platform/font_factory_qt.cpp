#include "ui/platform/font_factory.h"

#include <QFontMetricsF>
#include <QStringList>
#include <algorithm>
#include <mutex>

using namespace Qt::StringLiterals;

namespace trellion::ui {
namespace {

void registerDialogFaceSubstitutes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Faces with the widths the dialog units were laid out for, best first; DejaVu Sans,
        // the usual default, is too wide for them.
        const QStringList narrowSans{u"Liberation Sans"_s, u"Arimo"_s, u"Arial"_s,
                                     u"DejaVu Sans Condensed"_s};
        QFont::insertSubstitutions(u"MS Shell Dlg"_s, QStringList{u"Tahoma"_s} + narrowSans);
        QFont::insertSubstitutions(u"Tahoma"_s, narrowSans);
    });
}

} // namespace

QFont createFont(const QString& faceName, int height, int weight, bool italic, bool underline)
{
    registerDialogFaceSubstitutes();
    QFont font(faceName);
    font.setWeight(weight > 0 ? static_cast<QFont::Weight>(std::clamp(weight, 1, 1000))
                              : QFont::Normal);
    font.setItalic(italic);
    font.setUnderline(underline);
    font.setStyleStrategy(QFont::PreferAntialias);
    if (height < 0) {
        font.setPixelSize(-height);
    } else if (height > 0) {
        // The face that was found decides how much of the cell its letters take.
        constexpr int Probe = 100;
        font.setPixelSize(Probe);
        const QFontMetricsF metrics(font);
        const qreal cell = metrics.ascent() + metrics.descent();
        const int pixels = cell > 0 ? static_cast<int>(height * Probe / cell) : height;
        font.setPixelSize(std::max(pixels, 1));
    }
    return font;
}

} // namespace trellion::ui
