#pragma once

#include "core/records/KRKavroConfiguration.h"

#include <QList>
#include <QRecursiveMutex>
#include <QString>
#include <QVariantMap>

// The appliances with which this computer has started a session, kept in
// UsedDevices.plist of the History folder: appliance serial -> the dictionary form of
// its description. The list only grows.
class KRUsedDromos {
public:
    static KRUsedDromos* getInstance();

    // Sets the folder of UsedDevices.plist and loads it: a missing file gives an empty
    // list, an unreadable one an empty list and an error line, and is moved aside to
    // "UsedDevices.plist.unreadable-<UTC time>".
    void setPath(const QString& folder);
    QString getUsedDromosPath() const;

    // Adds or replaces the appliance's entry and saves the file. False for a description
    // without serial (nothing stored) or when the file could not be written (the entry
    // stays in the list and goes out with the next save); both are logged.
    bool addUsedDromo(const KRKavroConfiguration& configuration);
    // One description per entry, in no defined order.
    QList<KRKavroConfiguration> getUsedDromos() const;
    // Writes the whole list atomically (temporary file, then rename), mode 0644.
    bool saveUsedDromos();

    static inline const QString kUsedDevicesFileName = QStringLiteral("UsedDevices.plist");

private:
    KRUsedDromos() = default;
    KRUsedDromos(const KRUsedDromos&) = delete;
    KRUsedDromos& operator=(const KRUsedDromos&) = delete;

    mutable QRecursiveMutex m_lock;
    QString m_usedDromosPath;
    QVariantMap m_usedDromos;
};
