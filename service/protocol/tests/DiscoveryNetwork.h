#pragma once

#include "testing/ChildProcess.h"
#include "testing/WaitFor.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTemporaryDir>

// Two network namespaces of the test's own joined by a veth pair, with a multicast route
// in each: the calling thread moves into the first ("here"), and the discovery side of
// the appliance simulator runs in the second. Multicast sent by the test therefore never
// leaves them. Everything is removed again by the destructor.
class DiscoveryNetwork {
public:
    DiscoveryNetwork();
    ~DiscoveryNetwork();
    DiscoveryNetwork(const DiscoveryNetwork&) = delete;
    DiscoveryNetwork& operator=(const DiscoveryNetwork&) = delete;

    // Builds the namespaces, enters the first and starts the simulator with the
    // description (see testing/appliance/discovery.py). False with the reason when it
    // cannot; isUnavailableHere() tells whether the machine does not allow it (the test then
    // skips) rather than the simulator failing.
    bool start(const QJsonObject& description, QString* reason);
    bool isUnavailableHere() const { return m_unavailableHere; }
    // Takes effect from the next request on.
    void setDescription(const QJsonObject& description);
    // The datagrams the simulator received so far, oldest first.
    QList<QJsonObject> datagrams() const;

private:
    bool run(const QStringList& arguments, QString* reason);
    void cleanUp();

    QTemporaryDir m_folder;
    QString m_here;
    QString m_there;
    int m_originalNamespace = -1;
    bool m_created = false;
    bool m_unavailableHere = false;
    ChildProcess m_simulator;
};
