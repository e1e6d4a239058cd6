#pragma once

#include <memory>

class KRFileTransferInformation;
class KRFileTransferOperation;

// Makes the operation that carries out one queued record on the transfer thread. An
// answer of null means there is nothing to run for the record.
class KRFileTransferOperationFactory {
public:
    virtual ~KRFileTransferOperationFactory() = default;

    virtual std::shared_ptr<KRFileTransferOperation> makeUploadOperation(const KRFileTransferInformation& record) = 0;
    virtual std::shared_ptr<KRFileTransferOperation> makeDownloadOperation(const KRFileTransferInformation& record) = 0;
    virtual std::shared_ptr<KRFileTransferOperation> makeDeleteOperation(const KRFileTransferInformation& record) = 0;
};

// The service's own factory: the real operation for each kind of record.
class KRDefaultFileTransferOperationFactory : public KRFileTransferOperationFactory {
public:
    std::shared_ptr<KRFileTransferOperation> makeUploadOperation(const KRFileTransferInformation& record) override;
    std::shared_ptr<KRFileTransferOperation> makeDownloadOperation(const KRFileTransferInformation& record) override;
    std::shared_ptr<KRFileTransferOperation> makeDeleteOperation(const KRFileTransferInformation& record) override;
};
