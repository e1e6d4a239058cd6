#pragma once

#include "client/views/KRContainerOutlineView.h"

#include <QColor>

// The view-based outline with groups: a top-level row and the rows below it form one
// rounded box, with extra space between rows by their levels. The group that holds the
// highlighted row gets a selection-coloured border; a group without child rows gets a
// shaded fill. Folders dropped on it go to the owner for backup.
class KRGroupingOutlineView : public KRContainerOutlineView {
    Q_OBJECT
public:
    explicit KRGroupingOutlineView(QWidget* parent = nullptr);

    void setDrawsGradient(bool draws);
    bool getDrawsGradient() const { return m_bDrawsGradient; }
    void setHighlightedRow(int row);
    int getHighlightedRow() const { return m_highlightedRow; }
    float getMinGradientValue() const { return m_minGradientValue; }
    float getMaxGradientValue() const { return m_maxGradientValue; }
    QColor mediumGrayColor() const { return m_mediumGray; }
    QColor lightGrayColor() const { return m_lightGray; }

    void recalculateGrid() override;

    // One group as drawn: its box and how its border and fill look.
    struct GroupBox {
        QRectF rect;
        bool highlighted = false;
        bool hasChildRows = false;
        bool operator==(const GroupBox&) const = default;
    };
    // The boxes of the groups in row order (content coordinates).
    QList<GroupBox> groupBoxes() const;
    // Border colours of a group (from, to).
    QPair<QColor, QColor> borderColors(const GroupBox& box) const;
    // Base colour of a group's shaded fill, and the cache's kind for it.
    QPair<int, QColor> fillBase(const GroupBox& box) const;

protected:
    void drawBackground(QPainter& painter, const QRectF& dirty) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void drawEmbossedBorder(QPainter& painter, const GroupBox& box) const;
    static void drawGradientBorder(QPainter& painter, const QRectF& rect, const QColor& from, const QColor& to);
    void drawGradientInRect(QPainter& painter, const GroupBox& box) const;
    bool outlineIsActive() const;

    bool m_bDrawsGradient = true;
    int m_highlightedRow = -1;
    float m_minGradientValue = 0.8f;
    float m_maxGradientValue = 0.9f;
    float m_level0Dist = 5.0f;
    float m_level1Dist = 0.0f;
    float m_level0to1Dist = 2.0f;
    QColor m_mediumGray = QColor::fromRgbF(0.5f, 0.5f, 0.5f);
    QColor m_lightGray = QColor::fromRgbF(0.75f, 0.75f, 0.75f);
};
