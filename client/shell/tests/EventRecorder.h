/*
 * Turns the service's signals into a plain list that a test can compare. The constructor connects
 * each signal through one template, which passes the arguments to a set of overloads that make
 * each of them a single QVariant. Deliveries are appended in the order they arrive, whichever
 * signal they come from, so the order between different signals can be checked too. The
 * connections live in a scope object, and recording lasts as long as that object does.
 */
#pragma once

// Follows every signal of the service's events from its making on, and records each
// delivery as the signal's name and arguments (records in their dictionary forms).

#include "client/shell/KRServiceEventsScope.h"

#include <QDebug>
#include <QObject>
#include <QPair>
#include <QVariantList>

#include <memory>
#include <ostream>

class EventRecorder : public QObject {
public:
    using Delivery = QPair<QString, QVariantList>;

    explicit EventRecorder(KRServiceEvents* events) : m_scope(std::make_unique<KRServiceEventsScope>(events))
    {
        using E = KRServiceEvents;
        // The name is written out by hand beside the signal and is what tests compare, so the two
        // must be kept alike. A signal without a line here is not recorded.
        record(&E::serviceWillConnectToDromo, "serviceWillConnectToDromo");
        record(&E::serviceDidConnectToDromo, "serviceDidConnectToDromo");
        record(&E::serviceInProgressToConnectToDromo, "serviceInProgressToConnectToDromo");
        record(&E::serviceFailedToConnectToDromo, "serviceFailedToConnectToDromo");
        record(&E::sessionEnded, "sessionEnded");
        record(&E::newDeviceDetected, "newDeviceDetected");
        record(&E::deviceDiscovery, "deviceDiscovery");
        record(&E::webUserCreated, "webUserCreated");
        record(&E::newAlertAvailable, "newAlertAvailable");
        record(&E::alertChanged, "alertChanged");
        record(&E::alertDeleted, "alertDeleted");
        record(&E::allAlertsDeleted, "allAlertsDeleted");
        record(&E::newActivityAvailable, "newActivityAvailable");
        record(&E::newActivitiesAvailable, "newActivitiesAvailable");
        record(&E::removeFileBackingUpActivity, "removeFileBackingUpActivity");
        record(&E::allActivitiesDeleted, "allActivitiesDeleted");
        record(&E::contextualMenuAddFoldersToBackup, "contextualMenuAddFoldersToBackup");
        record(&E::contextualMenuAddSharesViaWeb, "contextualMenuAddSharesViaWeb");
        record(&E::contextualMenuAddSharesViaLAN, "contextualMenuAddSharesViaLAN");
        record(&E::contextualMenuViewFolder, "contextualMenuViewFolder");
        record(&E::uploadProgressForFolder, "uploadProgressForFolder");
        record(&E::downloadProgressForFolder, "downloadProgressForFolder");
        record(&E::numberOfFilesOutOfSynchChanged, "numberOfFilesOutOfSynchChanged");
        record(&E::lastCompletedDateChanged, "lastCompletedDateChanged");
        record(&E::enableWebAccessForNewBackupsChanged, "enableWebAccessForNewBackupsChanged");
        record(&E::fileList, "fileList");
        record(&E::monitorAvailable, "monitorAvailable");
        record(&E::monitorDeleted, "monitorDeleted");
        record(&E::setApplianceInfo, "setApplianceInfo");
        record(&E::remoteUserCreated, "remoteUserCreated");
        record(&E::setShareInfo, "setShareInfo");
        record(&E::setSubscriptionInfo, "setSubscriptionInfo");
        record(&E::localUserCreated, "localUserCreated");
        record(&E::clientCreated, "clientCreated");
        record(&E::newSharesArrived, "newSharesArrived");
        record(&E::newProblemFilesFound, "newProblemFilesFound");
        record(&E::loginFunction, "loginFunction");
        record(&E::logoutFunction, "logoutFunction");
        record(&E::connectionToServiceDidDie, "connectionToServiceDidDie");
    }

    // Follows nothing from now on.
    void stopFollowing() { m_scope.reset(); }

    // Open to the test, which may clear it between steps; later deliveries are then appended from
    // the start again.
    QList<Delivery> deliveries;

private:
    // The argument types are deduced from the signal, so one template serves signals with any
    // number of arguments. The name is kept as a bare pointer and must therefore be a string
    // literal or something else that outlives the connection.
    template <class... Args>
    void record(void (KRServiceEvents::*signal)(Args...), const char* name)
    {
        m_scope->follow(signal, this, [this, name](Args... arguments) {
            // Each argument becomes exactly one entry, in the signal's order; a signal without
            // arguments gives an empty list.
            deliveries.append({QString::fromLatin1(name), QVariantList{form(arguments)...}});
        });
    }
    // Taken for a type that has no overload of its own below. Such a type must offer hashtable(),
    // so a new signal with, say, a bool argument does not compile until an overload for it is
    // added.
    template <class R>
    static QVariant form(const R& record)
    {
        return record.hashtable();
    }
    // Preferred over the template above for lists, being more specialized. Two records give one
    // QVariant holding a list of two dictionaries, and an empty list stays an empty list.
    template <class R>
    static QVariant form(const QList<R>& records)
    {
        QVariantList forms;
        for (const R& record : records)
            forms.append(record.hashtable());
        return forms;
    }
    static QVariant form(const QVariant& value) { return value; }
    static QVariant form(int value) { return value; }
    // Only the name is kept, so two notifications that differ in anything else look the same in
    // the record.
    static QVariant form(const NotificationCenter::Notification& notification) { return notification.name; }

    // Declared after the deliveries and so destroyed before them: following ends while the list it
    // writes to still exists.
    std::unique_ptr<KRServiceEventsScope> m_scope;
};

// Readable failures: a delivery as Qt's debug text.
inline void PrintTo(const EventRecorder::Delivery& delivery, std::ostream* os)
{
    QString text;
    // The QDebug is a temporary that is gone at the end of this statement, so its output is
    // complete in the text before the next line reads it.
    QDebug(&text) << delivery.first << delivery.second;
    *os << text.toStdString();
}
