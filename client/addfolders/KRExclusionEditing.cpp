#include "client/addfolders/KRExclusionEditing.h"

#include "core/records/KRMonitoredFolder.h"

#include <QVariantMap>

std::function<std::unique_ptr<KRExclusionEditing>()>& KRExclusionEditing::editorFactory()
{
    static std::function<std::unique_ptr<KRExclusionEditing>()> factory;
    return factory;
}

QVariantList KRExclusionEditing::excludedRelpathsArrayToDictionaryArray(const QStringList& relpaths)
{
    QVariantList entries;
    for (const QString& relpath : relpaths)
        entries.append(QVariantMap{{MONITOREDFOLDER_EXCLUSION_RELPATH, relpath},
                                   {MONITOREDFOLDER_EXCLUSION_WASPURGED, false}});
    return entries;
}
