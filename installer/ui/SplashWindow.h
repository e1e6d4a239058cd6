#pragma once

#include <QLabel>
#include <QTimer>

// The installer's splash: a borderless picture in front of everything for two seconds, or
// until it is clicked; then didClose.
class SplashWindow : public QLabel {
    Q_OBJECT
public:
    SplashWindow();
    void showSplash();

signals:
    void didClose();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void closeSplash();

    QTimer m_timer;
};
