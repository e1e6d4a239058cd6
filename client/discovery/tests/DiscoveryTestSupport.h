#pragma once

// What the discovery component's tests share: appliances, an answerer of the alerts a
// window raises, the links the desktop was asked to open, and screenshots.
#include "client/shell/KRSoftwareSetupWizard.h"
#include "core/records/KRKavroConfiguration.h"
#include "platform/Codable.h"
#include "testing/QtPrinters.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QWidget>

inline KRKavroConfiguration appliance(const QString& serial, const QString& name,
                                      const QString& ip = QStringLiteral("127.0.0.1"))
{
    KRKavroConfiguration configuration;
    configuration.setSerialVal(serial);
    configuration.setUniqueId(serial);
    configuration.setHumanName(name);
    configuration.setIpAddress(ip);
    return configuration;
}

// Appliances as the service answers them.
inline QVariantList asDevices(const QList<KRKavroConfiguration>& configurations)
{
    QVariantList devices;
    for (const KRKavroConfiguration& configuration : configurations)
        devices.append(codableVariant(configuration));
    return devices;
}

// Answers every alert with one of its buttons (0 the default) and records "title|message".
class AlertAnswerer : public QObject {
public:
    explicit AlertAnswerer(int button = 0) : m_button(button)
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                alerts << box->text() + QLatin1Char('|') + box->informativeText();
                box->buttons().value(m_button)->click();
            }
        });
        m_timer.start(5);
    }
    void answerWith(int button) { m_button = button; }
    QStringList alerts;

private:
    int m_button;
    QTimer m_timer;
};

// The links the desktop is asked to open, instead of a browser.
class OpenedLinks : public QObject {
    Q_OBJECT
public:
    OpenedLinks()
    {
        for (const char* scheme : {"http", "https", "file"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    ~OpenedLinks() override
    {
        for (const char* scheme : {"http", "https", "file"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    QStringList urls;

public slots:
    void open(const QUrl& url) { urls.append(url.toString(QUrl::FullyEncoded)); }
};

// A delegate of the setup wizard: counts the wizard's end.
class ClosingDelegate : public KRSoftwareSetupDelegate {
public:
    QList<KRSoftwareSetupWizard*> closed;

    void controllerClosedWindow(KRSoftwareSetupWizard* wizard) override { closed.append(wizard); }
};
