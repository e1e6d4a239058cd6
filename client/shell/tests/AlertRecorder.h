#pragma once

// Records the modal alerts a test meets and answers each with its first (default) button.

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

class AlertRecorder {
public:
    AlertRecorder()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                m_alerts << box->text() + QLatin1Char('|') + box->informativeText() + QLatin1Char('|')
                        + box->buttons().value(0)->text();
                box->buttons().value(0)->click();
            }
        });
        m_timer.start(10);
    }
    // "title|message|button" of each alert, in order.
    const QStringList& alerts() const { return m_alerts; }
    void clear() { m_alerts.clear(); }

private:
    QTimer m_timer;
    QStringList m_alerts;
};
