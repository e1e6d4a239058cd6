/*
 * Spaces the rows by level, gathers them into group boxes and paints those boxes behind the rows.
 * recalculateGrid() puts the gaps into the grid, and groupBoxes() counts the same child gaps again
 * when it adds up a box's height, so the two must change together. Painting derives the boxes
 * afresh each time from the grid, the levels and the highlighted row, and takes its fills from the
 * shared gradient cache. Drag and drop events are passed on to KRFolderDrop.
 */
#include "client/views/KRGroupingOutlineView.h"

#include "client/controls/NSCatBezierPath.h"
#include "client/controls/SelectionHighlight.h"
#include "client/views/KRContainerControllerDelegate.h"
#include "client/views/KRFolderDrop.h"
#include "client/views/KRGroupGradientCache.h"

#include <QDragEnterEvent>
#include <QPainter>

KRGroupingOutlineView::KRGroupingOutlineView(QWidget* parent) : KRContainerOutlineView(parent)
{
    m_cleanOnDraw = false;
    setAcceptDrops(true);
    // Qt delivers an item view's drag events through its viewport, so that widget has to accept
    // drops as well.
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(false);
}

void KRGroupingOutlineView::setDrawsGradient(bool draws)
{
    m_bDrawsGradient = draws;
    viewport()->update();
}

void KRGroupingOutlineView::setHighlightedRow(int row)
{
    // The whole viewport is repainted because both the group losing the highlight and the one
    // gaining it change. A row outside the grid, such as -1, highlights nothing.
    m_highlightedRow = row;
    viewport()->update();
}

void KRGroupingOutlineView::recalculateGrid()
{
    KRContainerOutlineView::recalculateGrid();
    // The offset is a running total, since a gap above one row also pushes down all rows after it.
    // With the default distances, levels 0, 0, 1, 1, 0 give rows 1 to 4 the offsets 5, 7, 7 and 7.
    double extra = 0;
    for (int row = 1; row < m_grid.count(); ++row) {
        const int level = levelForRow(row);
        const int previous = levelForRow(row - 1);
        if (level == 0)
            extra += previous == 0 ? m_level0Dist : 0;
        else
            extra += previous == 1 ? m_level1Dist : m_level0to1Dist;
        m_grid.addOffset(row, extra);
    }
}

QList<KRGroupingOutlineView::GroupBox> KRGroupingOutlineView::groupBoxes() const
{
    QList<GroupBox> boxes;
    const int count = m_grid.count();
    if (count == 0)
        return boxes;
    const double width = viewport()->width();
    // Row 0 opens the first group whatever its level, so there is a current group from the start.
    GroupBox current{m_grid.rectOfRow(0, width), m_highlightedRow == 0, false};
    double h = current.rect.height();
    auto finish = [&] {
        // The box ends 2 short of the summed height. A top row of 20 with two child rows of 20
        // adds up to 20 + 22 + 20 = 62 and gives a box 60 high.
        current.rect.setHeight(h - 2);
        boxes.append(current);
    };
    for (int row = 1; row < count; ++row) {
        const QRectF rect = m_grid.rectOfRow(row, width);
        if (levelForRow(row) == 0) {
            finish();
            current = GroupBox{rect, m_highlightedRow == row, false};
            h = rect.height();
        } else {
            // hasChildRows is still false at a group's first child, which therefore adds the gap
            // from level 0 to level 1. It must be set only after this sum.
            h += rect.height() + (current.hasChildRows ? m_level1Dist : m_level0to1Dist);
            current.hasChildRows = true;
            if (m_highlightedRow == row)
                current.highlighted = true;
        }
    }
    // A group is otherwise closed by the next top-level row, which the last one does not have.
    finish();
    return boxes;
}

bool KRGroupingOutlineView::outlineIsActive() const
{
    return hasFocus() && isActiveWindow();
}

QPair<QColor, QColor> KRGroupingOutlineView::borderColors(const GroupBox& box) const
{
    if (!box.highlighted)
        return {m_mediumGray, m_lightGray};
    // Only a highlighted group without child rows in an inactive outline falls through to the
    // border that runs towards white.
    if (outlineIsActive() || box.hasChildRows)
        return {selectionHighlight(palette(), true), selectionHighlight(palette(), false)};
    return {selectionHighlight(palette(), false), QColor::fromRgbF(1, 1, 1)};
}

// Kind and colour are chosen together because the cache compares a colour with the last one of its
// kind. Gaining or losing focus then switches between two kinds, and does not empty the cache as
// long as each keeps its colour.
QPair<int, QColor> KRGroupingOutlineView::fillBase(const GroupBox& box) const
{
    if (!box.highlighted)
        return {KRGroupGradientCache::Normal,
                QColor::fromRgbF(m_minGradientValue, m_minGradientValue, m_minGradientValue)};
    if (outlineIsActive())
        return {KRGroupGradientCache::AlternateSelected, selectionHighlight(palette(), true)};
    return {KRGroupGradientCache::Selected, selectionHighlight(palette(), false)};
}

void KRGroupingOutlineView::drawBackground(QPainter& painter, const QRectF& dirty)
{
    // With gradients off or no rows, nothing is painted here, not even the white ground.
    if (!m_bDrawsGradient)
        return;
    const QList<GroupBox> boxes = groupBoxes();
    if (boxes.isEmpty())
        return;
    painter.fillRect(dirty, Qt::white);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (const GroupBox& box : boxes) {
        if (box.rect.intersects(dirty))
            drawEmbossedBorder(painter, box);
    }
    painter.restore();
}

void KRGroupingOutlineView::drawEmbossedBorder(QPainter& painter, const GroupBox& box) const
{
    const QRectF& r = box.rect;
    // The fill covers the whole rectangle, so it has to come before the border and the corners,
    // which are drawn over it.
    if (!box.hasChildRows)
        drawGradientInRect(painter, box);
    const auto [from, to] = borderColors(box);
    drawGradientBorder(painter, r.adjusted(2, 2, -2, -2), from, to);
    NSCatBezierPath::fillCorners(painter, r, 15);
}

void KRGroupingOutlineView::drawGradientBorder(QPainter& painter, const QRectF& rect, const QColor& from,
                                               const QColor& to)
{
    double c[4] = {from.redF(), from.greenF(), from.blueF(), from.alphaF()};
    // Half the distance per pass puts the second line midway between the colours: from 0.5 to 0.75
    // it is drawn at 0.625. The full "to" colour is reached only after the last pass and is not
    // drawn.
    const double step[4] = {(to.redF() - c[0]) * 0.5, (to.greenF() - c[1]) * 0.5, (to.blueF() - c[2]) * 0.5,
                            (to.alphaF() - c[3]) * 0.5};
    QRectF border = rect;
    double width = 2.0;
    for (int pass = 0; pass < 2; ++pass) {
        QPen pen(QColor::fromRgbF(std::clamp(c[0], 0.0, 1.0), std::clamp(c[1], 0.0, 1.0), std::clamp(c[2], 0.0, 1.0),
                                  std::clamp(c[3], 0.0, 1.0)),
                 width, Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin);
        painter.setPen(pen);
        painter.drawPath(NSCatBezierPath::borderPath(border, 10, true).toPainterPath());
        width = 1.0;
        // The second, lighter line sits one point right and up of the first.
        border.translate(1, -1);
        for (int k = 0; k < 4; ++k)
            c[k] += step[k];
    }
}

void KRGroupingOutlineView::drawGradientInRect(QPainter& painter, const GroupBox& box) const
{
    const auto [kind, base] = fillBase(box);
    const QImage* image = KRGroupGradientCache::imageFor(KRGroupGradientCache::Kind(kind), base);
    // Without a free cache slot the box goes unfilled but still gets its border.
    if (image)
        painter.drawImage(box.rect, *image);
}

void KRGroupingOutlineView::dragEnterEvent(QDragEnterEvent* event)
{
    KRFolderDrop::dragEnterOrMove(event);
}

void KRGroupingOutlineView::dragMoveEvent(QDragMoveEvent* event)
{
    KRFolderDrop::dragEnterOrMove(event);
}

void KRGroupingOutlineView::dropEvent(QDropEvent* event)
{
    // A controller that is no KRBackupFoldersConfirmer is passed on as null.
    KRFolderDrop::drop(this, event, dynamic_cast<KRBackupFoldersConfirmer*>(controller()));
}
