#pragma once

#include <QFont>
#include <QString>

namespace trellion::ui {

// A font as the program asks for one: face name, height in pixels (positive: the character
// cell, ascent plus descent; negative: the character height alone, as a point size gives it),
// weight (400 normal, 600 semibold, 700 bold), anti-aliased. The dialog faces the templates
// name ("MS Shell Dlg", "Tahoma") resolve to an installed sans face with matching widths when
// there is one, so the dialogs' fixed layout keeps its texts whole; other faces go to fontconfig.
QFont createFont(const QString& faceName, int height, int weight, bool italic = false,
                 bool underline = false);

} // namespace trellion::ui
