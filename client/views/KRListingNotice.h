#pragma once

// What a browser tab's details panel says when it shows no listing of the chosen share: that
// the appliance did not send the listing it was asked for, with an "Ask Again" button, or
// that the share is another user's backup (or a share of one), which is never listed. It
// lies over the panel's rows, a third of the way down, and follows the size of the view it
// lies on. Main thread only.

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

class KRListingNotice : public QWidget {
    Q_OBJECT
public:
    enum class Reason { NotAnswered, OtherUsersBackup, OtherUsersShare };

    // Lies on the view's viewport, hidden until shown; the button runs askAgain.
    KRListingNotice(QWidget* viewport, std::function<void()> askAgain);

    // Shown in front with the reason's line; the button only when the appliance did not answer.
    void showFor(Reason reason);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followViewport();

    QLabel* m_message = nullptr;
    QPushButton* m_askAgain = nullptr;
};
