/*
 * Keeps the one editor factory of the process and converts exclusion entries to relative paths and
 * back.
 */
#include "client/shell/KRExclusionEditing.h"

#include "core/records/KRMonitoredFolder.h"

#include <QVariantMap>

KRExclusionEditing::Factory& KRExclusionEditing::editorFactory()
{
    // Empty until assigned through the returned reference; calling it while empty throws.
    static Factory factory;
    return factory;
}

QStringList KRExclusionEditing::excludedDictionaryArrayToRelpathsArray(const QVariantList& entries)
{
    QStringList relpaths;
    // An entry without the path key still adds a null string, so positions match.
    for (const QVariant& entry : entries)
        relpaths.append(entry.toMap().value(MONITOREDFOLDER_EXCLUSION_RELPATH).toString());
    return relpaths;
}

QVariantList KRExclusionEditing::excludedRelpathsArrayToDictionaryArray(const QStringList& relpaths)
{
    QVariantList entries;
    // A round trip resets the purged flag to false.
    for (const QString& relpath : relpaths)
        entries.append(QVariantMap{{MONITOREDFOLDER_EXCLUSION_RELPATH, relpath},
                                   {MONITOREDFOLDER_EXCLUSION_WASPURGED, false}});
    return entries;
}

