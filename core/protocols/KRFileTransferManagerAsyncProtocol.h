#pragma once

// The upload-session counters' messages, served inside KavroService on
// "KavroFileTransferManagerConnection". Every message is oneway, so the transfer thread
// and the change reporter never wait for the counters.

#include "platform/ipc/Connection.h"

#include <QString>
#include <QStringList>

class KRFileTransferManagerAsyncProtocol {
public:
    virtual ~KRFileTransferManagerAsyncProtocol() = default;

    virtual void increaseNumberOfCompletedFiles(qint32 number) = 0;
    virtual void decreaseNumberOfCompletedFiles(qint32 number) = 0;
    virtual void increaseNumberOfTotalFiles(qint32 number) = 0;
    virtual void decreaseNumberOfTotalFiles(qint32 number) = 0;
    // Changes the share's permissions kept from being reported: they count as completed.
    virtual void increaseNumberOfIgnoredFiles(qint32 number) = 0;
    virtual void decreaseNumberOfIgnoredFiles(qint32 number) = 0;
    // Relative paths (local form) of files done with; each path counts once per session.
    virtual void updateWithCompletedFile(const QString& relativePath) = 0;
    virtual void updateWithCompletedFiles(const QStringList& relativePaths) = 0;

    static const ProtocolTable<KRFileTransferManagerAsyncProtocol>& protocolTable();
};

class KRFileTransferManagerAsyncProxy : public KRFileTransferManagerAsyncProtocol, public DistantObject {
public:
    using DistantObject::DistantObject;
    using P = KRFileTransferManagerAsyncProtocol;

    void increaseNumberOfCompletedFiles(qint32 number) override { send(&P::increaseNumberOfCompletedFiles, number); }
    void decreaseNumberOfCompletedFiles(qint32 number) override { send(&P::decreaseNumberOfCompletedFiles, number); }
    void increaseNumberOfTotalFiles(qint32 number) override { send(&P::increaseNumberOfTotalFiles, number); }
    void decreaseNumberOfTotalFiles(qint32 number) override { send(&P::decreaseNumberOfTotalFiles, number); }
    void increaseNumberOfIgnoredFiles(qint32 number) override { send(&P::increaseNumberOfIgnoredFiles, number); }
    void decreaseNumberOfIgnoredFiles(qint32 number) override { send(&P::decreaseNumberOfIgnoredFiles, number); }
    void updateWithCompletedFile(const QString& relativePath) override
    {
        send(&P::updateWithCompletedFile, relativePath);
    }
    void updateWithCompletedFiles(const QStringList& relativePaths) override
    {
        send(&P::updateWithCompletedFiles, relativePaths);
    }
};
