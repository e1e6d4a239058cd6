/*
 * Turns one queued record into the operation that carries it out by handing it to the static maker
 * of the matching operation class. It keeps no state and never reads the record's kind, so the
 * caller must pick the method.
 */
#include "service/transfer/KRFileTransferOperationFactory.h"

#include "service/transfer/KRDeleteOperation.h"
#include "service/transfer/KRDownloadOperation.h"
#include "service/transfer/KRUploadOperation.h"

std::shared_ptr<KRFileTransferOperation>
KRDefaultFileTransferOperationFactory::makeUploadOperation(const KRFileTransferInformation& record)
{
    return KRUploadOperation::uploadOperation(record);
}

std::shared_ptr<KRFileTransferOperation>
KRDefaultFileTransferOperationFactory::makeDownloadOperation(const KRFileTransferInformation& record)
{
    return KRDownloadOperation::downloadOperationForRecord(record);
}

std::shared_ptr<KRFileTransferOperation>
KRDefaultFileTransferOperationFactory::makeDeleteOperation(const KRFileTransferInformation& record)
{
    return KRDeleteOperation::deleteOperation(record);
}
