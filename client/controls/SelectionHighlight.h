#pragma once

#include <QColor>
#include <QPalette>

// The colour of a selected row: the palette's active highlight while its list has the
// focus of the active window, the palette's inactive highlight otherwise. Where the
// palette gives both the same colour (Qt's own palettes do), the unfocused selection is
// a light tint of the highlight, so that the two states never look alike.
QColor selectionHighlight(const QPalette& palette, bool focused);
