#pragma once

#include <QIcon>
#include <QLineF>
#include <QStyledItemDelegate>

// The icon-and-text cell of the browser's columns and tables: a 16-point band centred
// in the row, and a line through the text when asked. A row's decoration, when it has
// one, takes the place of the cell's image; StrikeLineRole, when set, of its strike flag.
// A text too long for the cell is cut where its view's text elide mode says.
class KRImageTextCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int StrikeLineRole = Qt::UserRole + 901;

    using QStyledItemDelegate::QStyledItemDelegate;

    void showStrikeLine(bool show) { m_showStrikeLine = show; }
    bool getShowStrikeLine() const { return m_showStrikeLine; }
    void superviewIsActive(bool active) { m_superviewIsActive = active; }
    void setImage(const QIcon& image) { m_image = image; }

    // The 16-point band in a row frame (y down).
    static QRectF contentBand(const QRectF& frame, bool hasImage);
    // Where text starts in the band.
    static double textOffset(bool hasImage) { return hasImage ? 16 : 0; }
    // The strike line for a text of that width: at the band's middle, no further than the band.
    static QLineF strikeLine(const QRectF& band, bool hasImage, double textWidth);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    bool m_showStrikeLine = false;
    bool m_superviewIsActive = false;
    QIcon m_image;
};
