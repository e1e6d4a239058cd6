#pragma once

#include "service/transfer/KRFileTransferOperationFactory.h"

// The operations the service's transfer thread runs for its queued records.
class KRTransferOperationFactory : public KRFileTransferOperationFactory {
public:
    std::shared_ptr<KRFileTransferOperation> makeUploadOperation(const KRFileTransferInformation& record) override;
    std::shared_ptr<KRFileTransferOperation> makeDownloadOperation(const KRFileTransferInformation& record) override;
    std::shared_ptr<KRFileTransferOperation> makeDeleteOperation(const KRFileTransferInformation& record) override;
};
