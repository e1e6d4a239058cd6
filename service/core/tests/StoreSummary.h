/*
 * Opens the stores on their files and renders what they hold as lines of text. Building a
 * ServiceStores loads everything, and summary() then reads the stores without changing them, so
 * two processes holding the same data give equal strings. The file names are built from one fixed
 * serial, which keeps both processes on the same files.
 */
#pragma once

// The state of every store of the service at its real locations, as one text: what the
// restart test compares between two processes. Shared by the test program and its peer.

#include "platform/Paths.h"
#include "service/core/KRActivityManager.h"
#include "service/core/KRAlertManager.h"
#include "service/core/KRProblemFilesManager.h"
#include "service/core/KRRemoteUserManager.h"
#include "service/core/KRServiceDataStore.h"
#include "service/core/ServiceConfig.h"

#include <QDir>
#include <QStringList>

// The stores of one process, opened as the service opens them.
struct ServiceStores {
    // Part of each history file name and also the key under which summary() asks for the disk-full
    // flag.
    static inline const QString kSerial = QStringLiteral("SER1");

    // Members are built in the order of their declaration, so dataStore already exists when its
    // address goes to alerts.
    ServiceStores()
        : config(Paths::location(Paths::ProductSupportFolder)), alerts(&dataStore)
    {
        const QString history = Paths::location(Paths::HistoryFolder);
        // The folder is made before any store is pointed at a file inside it.
        QDir().mkpath(history);
        dataStore.setPath(history);
        dataStore.setCurrentUserId(501);
        alerts.load(historyFile(QStringLiteral("Alerts")), false);
        activities.load(historyFile(QStringLiteral("Activities")), false);
        webUsers.load(historyFile(QStringLiteral("WebUsers")), QStringLiteral("LOCAL-1"), false);
        problemFiles.load(historyFile(QStringLiteral("ProblemFiles")), false);
    }

    // The serial follows the prefix without a separator: "Alerts" gives AlertsSER1.data in the
    // history folder.
    static QString historyFile(const QString& prefix)
    {
        return QDir(Paths::location(Paths::HistoryFolder)).filePath(prefix + kSerial + QStringLiteral(".data"));
    }

    // One line per record, each beginning with its kind. A store without records adds no line,
    // while the client and data lines are there in any case.
    QString summary() const
    {
        QStringList lines;
        lines << QStringLiteral("client %1").arg(config.getClientId());
        for (const User& user : config.getUsers()) {
            QStringList dromos;
            // Serial, key in hex and the disconnected flag: SER1 with the key bytes a1 b2 c3 and
            // no disconnect gives "SER1=a1b2c3/0". Several appliances are joined by commas.
            for (const Dromo& dromo : user.getDromos())
                dromos << QStringLiteral("%1=%2/%3").arg(dromo.getDromo(), QString::fromLatin1(dromo.getPrivateKey().toHex()))
                              .arg(dromo.wasUserDisconnected() ? 1 : 0);
            lines << QStringLiteral("user %1 %2 %3").arg(user.getUserName(), user.getUserId(), dromos.join(QLatin1Char(',')));
        }
        QStringList alertLines;
        for (const AlertInfo& alert : alerts.getAllAlertsForAllUsers())
            alertLines << QStringLiteral("alert %1 %2 %3").arg(alert.getFakeId(), alert.getClassId(),
                                                                alert.getArguments().toStringList().join(QLatin1Char(',')));
        // Sorted as text, so the order in which the store hands out its alerts cannot make two
        // summaries differ. The other records keep the order of their store.
        alertLines.sort();
        lines << alertLines;
        for (const KRActivityInfo& activity : activities.getAllActivities())
            lines << QStringLiteral("activity %1 %2").arg(activity.getId(), activity.getClassId());
        if (const auto webUser = webUsers.getWebUser())
            lines << QStringLiteral("webuser %1 %2 %3").arg(webUser->getEmail()).arg(webUser->getWebUserStatus())
                         .arg(webUser->getWebAccessEnabled() ? 1 : 0);
        const auto problems = problemFiles.getProblemFilesFromAllUsers();
        for (auto owner = problems.cbegin(); owner != problems.cend(); ++owner)
            for (const KRProblemFileInfo& file : owner.value())
                lines << QStringLiteral("problem %1 %2 %3").arg(owner.key(), file.getFilePath()).arg(file.getProblemType());
        lines << QStringLiteral("data %1 %2 %3 %4")
                     .arg(dataStore.getLastCompletedDate().toString(Qt::ISODate))
                     .arg(dataStore.getEnableWebAccessForNewBackups() ? 1 : 0)
                     .arg(dataStore.getDiskFullForDromo(kSerial) ? 1 : 0)
                     .arg(dataStore.getBootVolumeCreationDate().toString(Qt::ISODate));
        return lines.join(QLatin1Char('\n'));
    }

    // Must stay declared before alerts, which holds on to nothing else at construction: the
    // reverse order would hand over the address of an unbuilt object.
    KRServiceDataStore dataStore;
    ServiceConfig config;
    KRAlertManager alerts;
    KRActivityManager activities;
    KRRemoteUserManager webUsers;
    KRProblemFilesManager problemFiles;
};
