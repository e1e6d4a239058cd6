#pragma once

// Answers the alerts a test provokes: each modal message box that opens is recorded (its
// title and message) and closed with its default button.

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

class AlertAnswerer {
public:
    AlertAnswerer()
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (!box || !box->isVisible() || m_answered.contains(box))
                    continue;
                m_answered.append(box);
                alerts.append(box->text() + QStringLiteral(" | ") + box->informativeText());
                QMetaObject::invokeMethod(box, [box] {
                    if (box->defaultButton())
                        box->defaultButton()->click();
                    else
                        box->done(0);
                }, Qt::QueuedConnection);
            }
        });
        m_timer.start();
    }

    QStringList alerts;

private:
    QTimer m_timer;
    QList<QPointer<QMessageBox>> m_answered;
};
