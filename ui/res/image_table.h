#pragma once

#include <span>

namespace trellion::ui {

// The file inside the program's resources (":/images/...") that holds an image resource, or
// nullptr for an id that has none. Icon 128 answers with its largest size.
const char* imagePath(int id);

// The application icon (128) in every size it is drawn in, smallest first.
std::span<const char* const> applicationIconPaths();

} // namespace trellion::ui
