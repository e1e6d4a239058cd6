#pragma once

#include <QToolButton>

// The gear-shaped action button: a pull-down menu drawn as one image, which changes while
// the button is pressed (blue, or grey under a colourless highlight).
class KRActionButtonCell : public QToolButton {
    Q_OBJECT
public:
    explicit KRActionButtonCell(QWidget* parent = nullptr);

    // The image's name for the button's state.
    QString imageName() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    QSize sizeHint() const override;
};
