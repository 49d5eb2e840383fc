/*
 * Picks the colours the controls draw with out of a Qt palette and converts between QColor and the
 * plain RGB bytes of the shading code.
 */
#include "ui/controls/system_colours.h"

#include <QPalette>

namespace trellion::ui {

SystemColours systemColours(const QPalette& palette)
{
    SystemColours colours;
    // The Active group is named outright, so these colours stay the same when the window loses
    // focus; the grey text comes from the Disabled group.
    colours.face = palette.color(QPalette::Active, QPalette::Button);
    colours.shadow = palette.color(QPalette::Active, QPalette::Dark);
    colours.highlight = palette.color(QPalette::Active, QPalette::Light);
    colours.light3d = palette.color(QPalette::Active, QPalette::Midlight);
    colours.darkShadow = palette.color(QPalette::Active, QPalette::Shadow);
    colours.buttonText = palette.color(QPalette::Active, QPalette::ButtonText);
    colours.grayText = palette.color(QPalette::Disabled, QPalette::Text);
    colours.hotLight = palette.color(QPalette::Active, QPalette::Link);
    return colours;
}

shade::BevelColours bevelColours(const SystemColours& colours)
{
    return {toRgb(colours.shadow), toRgb(colours.face), toRgb(colours.highlight)};
}

shade::Rgb toRgb(const QColor& colour)
{
    // A QColor may be held as HSV or CMYK, so it is converted first; alpha is dropped.
    const QColor rgb = colour.toRgb();
    return shade::Rgb{static_cast<std::uint8_t>(rgb.red()), static_cast<std::uint8_t>(rgb.green()),
                      static_cast<std::uint8_t>(rgb.blue())};
}

QColor toQColor(shade::Rgb colour)
{
    return QColor(colour.red, colour.green, colour.blue);
}

} // namespace trellion::ui
