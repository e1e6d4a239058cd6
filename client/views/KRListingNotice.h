#pragma once

// What a browser tab's details panel says when the appliance did not send the listing it
// was asked for: a line and an "Ask Again" button, over the panel's rows, a third of the
// way down. It follows the size of the view it lies on. Main thread only.

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

class KRListingNotice : public QWidget {
    Q_OBJECT
public:
    // Lies on the view's viewport, hidden until shown; the button runs askAgain.
    KRListingNotice(QWidget* viewport, std::function<void()> askAgain);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followViewport();

    QLabel* m_message = nullptr;
    QPushButton* m_askAgain = nullptr;
};
