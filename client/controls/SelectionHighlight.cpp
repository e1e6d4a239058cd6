#include "client/controls/SelectionHighlight.h"

namespace {

// How much of the highlight the unfocused tint keeps; the rest is white.
constexpr double kUnfocusedShare = 0.35;

int tint(int channel)
{
    return int(channel * kUnfocusedShare + 255 * (1 - kUnfocusedShare) + 0.5);
}

} // namespace

QColor selectionHighlight(const QPalette& palette, bool focused)
{
    const QColor active = palette.color(QPalette::Active, QPalette::Highlight);
    if (focused)
        return active;
    const QColor inactive = palette.color(QPalette::Inactive, QPalette::Highlight);
    if (inactive != active)
        return inactive;
    return QColor(tint(active.red()), tint(active.green()), tint(active.blue()));
}
