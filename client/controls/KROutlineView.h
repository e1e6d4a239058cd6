#pragma once

#include "client/controls/KRBackgroundedView.h"

#include <QRectF>

// Base of the outline row views: the row's insets and its own selection highlight.
// Highlight states: 0 not selected, 1 selected while the outline has the focus of the
// active window, 2 selected otherwise. The setters do not redisplay.
class KROutlineView : public KRBackgroundedView {
    Q_OBJECT
public:
    using KRBackgroundedView::KRBackgroundedView;

    void setIndentation(float value) { m_indentation = value; }
    float getIndentation() const { return m_indentation; }
    void setHighlightOffset(float value) { m_highlightOffset = value; }
    float getHighlightOffset() const { return m_highlightOffset; }
    void setBottomOffset(float value) { m_bottomOffset = value; }
    float getBottomOffset() const { return m_bottomOffset; }
    void setDrawsHighlight(bool value) { m_drawsHighlight = value; }
    bool getDrawsHighlight() const { return m_drawsHighlight; }
    void setHighlighted(int value) { m_highlighted = value; }
    int getHighlighted() const { return m_highlighted; }

    // The highlight of a row of the given bounds: moved right by the offset, 2 wider
    // than the bounds less both offsets.
    static QRectF highlightRect(const QRectF& bounds, float highlightOffset);
    // The selection colour (SelectionHighlight.h): focused for state 1, unfocused for the
    // other selected state.
    QColor highlightColor(int state) const;

protected:
    void paintEvent(QPaintEvent* event) override;

    float m_indentation = 0;
    float m_highlightOffset = 0;
    float m_bottomOffset = 0;
    bool m_drawsHighlight = true;
    int m_highlighted = 0;
};
