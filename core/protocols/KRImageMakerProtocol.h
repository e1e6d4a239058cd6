#pragma once

#include "core/records/KRImageRequestInfo.h"

#include <QString>
#include <QVariantList>

// The status item's thumbnail maker: requests for pictures the appliance has received.
// Every call is oneway; results come back through the service's metadataReady:.
class KRImageMakerProtocol {
public:
    virtual ~KRImageMakerProtocol() = default;
    virtual void addImageRequest(const KRImageRequestInfo& request) = 0;
    // A list of KRImageRequestInfo records.
    virtual void addImageRequests(const QVariantList& requests) = 0;
    virtual void purgeImageRequestsWithShareId(const QString& shareId) = 0;
};
