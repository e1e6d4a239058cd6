#pragma once

#include "core/records/FileChangeInfo.h"
#include "core/records/KRFileTransferInformation.h"
#include "core/records/KRProblemFileInfo.h"

#include <QList>
#include <QString>
#include <QStringList>

// Where a root's changes processor sends what it finds for the service: reported
// changes with the files it ignored, uploads the appliance already asked for, and the
// scan's problem files. The monitor's link to the service implements it.
class KRChangeReportSink {
public:
    virtual ~KRChangeReportSink() = default;
    virtual void fileMonitorHasChanges(const QList<FileChangeInfo>& changes, const QString& subscriptionId,
                                       const QStringList& ignoredFiles) = 0;
    virtual void addTransfers(const QList<KRFileTransferInformation>& transfers, qint32 operationType) = 0;
    virtual void updateProblemFiles(const QList<KRProblemFileInfo>& problemFiles, const QString& subscriptionId,
                                    const QString& ownerId) = 0;
};
