#include "service/transfer/KRFileTransferOperationFactory.h"

#include "service/transfer/KRDeleteOperation.h"
#include "service/transfer/KRUploadOperation.h"

std::shared_ptr<KRFileTransferOperation>
KRDefaultFileTransferOperationFactory::makeUploadOperation(const KRFileTransferInformation& record)
{
    return KRUploadOperation::uploadOperation(record);
}

std::shared_ptr<KRFileTransferOperation>
KRDefaultFileTransferOperationFactory::makeDownloadOperation(const KRFileTransferInformation&)
{
    return nullptr; // no download operation yet: nothing runs for the record
}

std::shared_ptr<KRFileTransferOperation>
KRDefaultFileTransferOperationFactory::makeDeleteOperation(const KRFileTransferInformation& record)
{
    return KRDeleteOperation::deleteOperation(record);
}
