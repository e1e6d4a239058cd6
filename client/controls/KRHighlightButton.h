#pragma once

#include <QPushButton>

// A link-style button: its title in blue, underlined while the pointer is over it, with
// the pointing-hand cursor. A disabled one looks and acts like a plain button.
class KRHighlightButton : public QPushButton {
    Q_OBJECT
public:
    explicit KRHighlightButton(QWidget* parent = nullptr);
    KRHighlightButton(const QString& title, QWidget* parent = nullptr);

    bool isInBounds() const { return m_inBounds; }
    // The underline under a title of that size, in the button's coordinates.
    static QLineF underline(const QRectF& bounds, QSizeF textSize);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateTracking();

    bool m_inBounds = false;
};
