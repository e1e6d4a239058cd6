#include "service/transfer/KRTransferOperationFactory.h"

#include "service/transfer/KRDownloadOperation.h"

std::shared_ptr<KRFileTransferOperation> KRTransferOperationFactory::makeUploadOperation(const KRFileTransferInformation&)
{
    return nullptr; // nothing to run until the upload operation is registered here
}

std::shared_ptr<KRFileTransferOperation> KRTransferOperationFactory::makeDownloadOperation(const KRFileTransferInformation& record)
{
    return KRDownloadOperation::downloadOperationForRecord(record);
}

std::shared_ptr<KRFileTransferOperation> KRTransferOperationFactory::makeDeleteOperation(const KRFileTransferInformation&)
{
    return nullptr; // nothing to run until the delete operation is registered here
}
