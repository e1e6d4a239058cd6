/*
 * Keeps two parallel lists, row heights and row tops, and answers geometry questions from them.
 * recalculate rebuilds both, discarding what addOffset and setHeightOfRow changed before. Lookups
 * scan from the first row down and rely on bottoms that ascend.
 */
#include "client/views/KRContainerGrid.h"

#include "client/views/KRInternalInconsistency.h"

void KRContainerGrid::recalculate(const QList<double>& heights)
{
    m_heights = heights;
    m_origins.resize(heights.size());
    double origin = 0;
    for (qsizetype row = 0; row < heights.size(); ++row) {
        m_origins[row] = origin;
        // Heights 20 and 30 with spacing 1 give tops 0 and 21 and a total height of 52.
        origin += heights[row] + m_spacing;
    }
}

void KRContainerGrid::addOffset(int row, double extra)
{
    // The rows after this one keep their tops, so a lasting gap needs the same offset on each of
    // them.
    m_origins[row] += extra;
}

void KRContainerGrid::setHeightOfRow(int row, double height)
{
    if (row < 0 || row >= count())
        throw KRException(NSInternalInconsistencyException, QStringLiteral("Invalid row index"));
    // Written as a negation so that NaN is refused too.
    if (!(height > 0))
        throw KRException(NSInternalInconsistencyException, QStringLiteral("Invalid height"));
    const double difference = height - m_heights[row];
    if (difference == 0)
        return;
    m_heights[row] = height;
    for (int later = row + 1; later < count(); ++later)
        m_origins[later] += difference;
}

QRectF KRContainerGrid::rectOfRow(int row, double width) const
{
    const int k = count();
    if (k == 0 || row < 0)
        return QRectF();
    if (row < k)
        return QRectF(0, m_origins[row], width, m_heights[row] + m_spacing);
    return QRectF(0, m_origins[k - 1] + m_heights[k - 1], width, m_heights[k - 1]);
}

int KRContainerGrid::rowAtPoint(const QPointF& point) const
{
    for (int row = 0; row < count(); ++row) {
        if (bottomOfRow(row) > point.y())
            return row;
    }
    return -1;
}

KRContainerGrid::Range KRContainerGrid::rowsInRect(const QRectF& rect) const
{
    const int first = rowAtPoint(QPointF(0, rect.y()));
    if (first < 0)
        return {};
    int last = first;
    // A bottom edge equal to the rectangle's end stops the loop: with heights 20 and 30 and
    // spacing 1, y from 5 to 21 gives {0, 1}.
    while (bottomOfRow(last) < rect.y() + rect.height() && last + 1 < count())
        ++last;
    return {first, last - first + 1};
}

QRectF KRContainerGrid::frameOfCell(const QRectF& columnRect, int row) const
{
    if (row < 0 || row >= count())
        return columnRect;
    // Half the spacing is cut to a whole number: 5 moves the cell down by 2, the default 1 by 0.
    return QRectF(columnRect.x(), m_origins[row] + double(int(m_spacing / 2)), columnRect.width(), m_heights[row]);
}

double KRContainerGrid::totalHeight() const
{
    const int k = count();
    return k == 0 ? 0 : bottomOfRow(k - 1);
}
