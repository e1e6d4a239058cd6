#pragma once

#include <QString>

class QPainter;
class QRectF;

// A row of a view-based outline drawn by the outline's cell instead of a widget of its
// own: rows without controls cost no widget.
class KRRowPainter {
public:
    virtual ~KRRowPainter() = default;
    // The row's height for a width.
    virtual double rowHeight(double width) const = 0;
    // Highlight states as KROutlineView's: 0 none, 1 focused selection, 2 unfocused.
    virtual void paintRow(QPainter& painter, const QRectF& frame, int highlighted) const = 0;
    // The row's text as shown, for accessibility (a painted row has no widget to read).
    virtual QString accessibleText() const { return QString(); }
};
