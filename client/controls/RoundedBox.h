#pragma once

#include "client/controls/KRPathBuilder.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QWidget>

// A box with a rounded outline, filled with a vertical two-colour gradient or a plain
// colour, and a title bar shaped as a tab around its title (or spanning the whole width).
// Setters that change the look repaint at once.
class RoundedBox : public QWidget {
    Q_OBJECT
public:
    explicit RoundedBox(QWidget* parent = nullptr);

    float borderWidth() const { return m_borderWidth; }
    void setBorderWidth(float width);
    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor& color);
    QColor titleColor() const { return m_titleColor; }
    void setTitleColor(const QColor& color);
    QColor gradientStartColor() const { return m_gradientStartColor; }
    void setGradientStartColor(const QColor& color);
    QColor gradientEndColor() const { return m_gradientEndColor; }
    void setGradientEndColor(const QColor& color);
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor& color);
    bool drawsGradientBackground() const { return m_drawsGradientBackground; }
    void setDrawsGradientBackground(bool value);
    bool drawsFullTitleBar() const { return m_drawsFullTitleBar; }
    void setDrawsFullTitleBar(bool value);
    bool selected() const { return m_selected; }
    void setSelected(bool value);
    QString title() const { return m_title; }
    void setTitle(const QString& title);
    QFont titleFont() const { return m_titleFont; }
    bool preservesContentDuringLiveResize() const { return false; }
    bool mustRegenerateGradients() const { return _mustRegenerateGradients; }

    // Geometry of the design (y up): the rounded outline of the inner rectangle (X, Y, W, H)
    // with whole-number edges, and the title bar around the title rectangle.
    static KRPathBuilder outlinePath(double x, double y, double w, double h, double radius);
    static KRPathBuilder titlePath(const QRectF& inner, double radius, const QRectF& titleRect, bool fullTitleBar);
    // The inner rectangle and the title rectangle for a box of these bounds and title size.
    QRectF innerRect(const QRectF& bounds) const;
    static QRectF titleRect(const QRectF& bounds, QSizeF titleSize);
    // The gradient shared by every box: rebuilt by a box whose colours changed.
    static QImage sharedGradient();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void redisplay();
    QColor frameColor() const;

    float m_borderWidth = 1;
    QColor m_borderColor = Qt::black;
    QColor m_titleColor = Qt::white;
    QColor m_gradientStartColor;
    QColor m_gradientEndColor;
    QColor m_backgroundColor;
    QFont m_titleFont;
    QString m_title;
    bool m_drawsFullTitleBar = false;
    bool m_selected = false;
    bool m_drawsGradientBackground = true;
    bool _mustRegenerateGradients = true;
};
