#pragma once

#include "shade/rgb.h"
#include "shade/shade_bitmap.h"

#include <QColor>

class QPalette;

namespace trellion::ui {

// The system colours the program draws with, read from the style's palette at the moment of
// use: button face = Button, shadow = Dark, highlight = Light, 3-D light = Midlight, dark
// shadow = Shadow, button text = ButtonText, grey text = disabled Text, hot light = Link.
struct SystemColours
{
    QColor face;
    QColor shadow;
    QColor highlight;
    QColor light3d;
    QColor darkShadow;
    QColor buttonText;
    QColor grayText;
    QColor hotLight;
};

SystemColours systemColours(const QPalette& palette);
// The shadow, face and highlight colours that the shaded surfaces ramp through.
shade::BevelColours bevelColours(const SystemColours& colours);

shade::Rgb toRgb(const QColor& colour);
QColor toQColor(shade::Rgb colour);

} // namespace trellion::ui
