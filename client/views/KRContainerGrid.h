#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>

// The row grid of a view-based outline: each row's height (its tallest cell, without
// spacing) and its top, in y-down coordinates. Rows follow each other with the spacing
// between them; a subclass may push rows further down (addOffset) after a recalculation.
class KRContainerGrid {
public:
    struct Range {
        int location = 0;
        int length = 0;
        bool operator==(const Range&) const = default;
    };

    void setSpacing(double spacing) { m_spacing = spacing; }
    double spacing() const { return m_spacing; }

    // Replaces the grid: origins from 0, each the previous origin + height + spacing.
    void recalculate(const QList<double>& heights);
    // Moves one row's top down by extra (the grouping gaps).
    void addOffset(int row, double extra);
    // One row's new height; later rows move by the difference. Throws
    // NSInternalInconsistencyException for a row outside the grid or a height not above 0.
    void setHeightOfRow(int row, double height);

    int count() const { return int(std::min(m_heights.size(), m_origins.size())); }
    double heightOfRow(int row) const { return m_heights.at(row); }
    double originOfRow(int row) const { return m_origins.at(row); }
    // Bottom edge of a row including the spacing below it.
    double bottomOfRow(int row) const { return m_origins.at(row) + m_heights.at(row) + m_spacing; }

    // A row inside the grid spans its height and the spacing; a row past the end gets the
    // rectangle just below the last row with its height; with no rows, the null rectangle.
    QRectF rectOfRow(int row, double width) const;
    // The first row whose bottom edge lies below y; -1 when none (above the first row is row 0).
    int rowAtPoint(const QPointF& point) const;
    // The rows that meet the rectangle; (0, 0) when none.
    Range rowsInRect(const QRectF& rect) const;
    // A cell inside the row, half the spacing down from its top; outside the grid the
    // column's own frame stays.
    QRectF frameOfCell(const QRectF& columnRect, int row) const;
    // Height of all rows, with the spacing below the last.
    double totalHeight() const;

private:
    QList<double> m_heights;
    QList<double> m_origins;
    double m_spacing = 1.0;
};
