#pragma once

#include "results/host_facts.h"

#include <QIcon>
#include <QSize>

namespace trellion::ui {

// A marked row's image: the row image at its size with a small badge in its bottom-right
// corner, one per kind of mark so that a new phone does not look like a gateway answered by
// someone else: information for a new device, warning for a changed MAC, critical for a
// changed gateway. The row image alone for no mark.
QIcon markedRowIcon(const QIcon& rowImage, results::RowMark mark, QSize size);

} // namespace trellion::ui
