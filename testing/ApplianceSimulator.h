#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

// Runs testing/appliance/simulator.py for one test, on an address of its own in
// 127.0.0.0/8 picked at random (another one when taken), and reads what it received.
// See simulator.py for the script and the record.
class ApplianceSimulator {
public:
    ApplianceSimulator();
    ~ApplianceSimulator();
    ApplianceSimulator(const ApplianceSimulator&) = delete;
    ApplianceSimulator& operator=(const ApplianceSimulator&) = delete;

    // Starts and waits until it listens. False when it cannot bind the port at all
    // (port 80 needs root); the test then skips.
    bool start(const QJsonObject& script, quint16 port = 80);
    // Takes effect from the next request on.
    void setScript(const QJsonObject& script);
    void stop();

    QString address() const { return m_address; }
    quint16 port() const { return m_port; }
    // http://address[:port]/path
    QString url(const QString& path) const;
    // The requests received so far, oldest first.
    QList<QJsonObject> requests() const;

    // A script that answers every method with the value, signed under the key for any user.
    static QJsonObject answering(const QVariant& value, const QByteArray& key);
    // Values in the simulator's tagged JSON form, both ways.
    static QJsonValue tagged(const QVariant& value);
    static QVariant untagged(const QJsonValue& value);

private:
    QTemporaryDir m_folder;
    QProcess m_process;
    QString m_address;
    quint16 m_port = 0;
};
