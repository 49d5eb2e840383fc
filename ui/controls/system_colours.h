#pragma once

#include "shade/color_ref.h"
#include "shade/shade_bitmap.h"

#include <QColor>

class QPalette;

namespace trellion {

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
BevelColours bevelColours(const SystemColours& colours);

ColorRef toColorRef(const QColor& colour);
QColor fromColorRef(ColorRef colour);

} // namespace trellion
