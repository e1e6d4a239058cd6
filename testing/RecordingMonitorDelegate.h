#pragma once

#include "core/protocols/KRMonitorManagerDelegateProtocol.h"

#include <QStringList>
#include <condition_variable>
#include <mutex>

#include <functional>

// A stand-in for the service's side of the monitor's link: records every call as
// "selector|argument|argument..." in the order received and answers the three questions
// with a set value. Texts stand as they are, a null text as "<nil>", lists joined by ","
// inside brackets, records by their identifying field.
class RecordingMonitorDelegate : public KRMonitorManagerDelegateProtocol {
public:
    QStringList calls() const;
    // Waits until at least count calls have arrived, within the time widened by testBudget.
    bool waitForCalls(int count, int milliseconds = 5000) const;

    void setAnswer(bool answer);
    // Every later call of the selector raises a KRException "TestException".
    void setRaisingSelector(const QString& selector);
    // Called with each recorded line, on the serving thread.
    void setObserver(std::function<void(const QString&)> observer);
    // Each question waits this long before it answers.
    void setQuestionDelay(int milliseconds);

    void fileMonitorHasChanges(const QVariantList& changes, const QString& subscriptionId,
                               const QStringList& ignoredFiles) override;
    void fileMonitorDidAddFolder(const QVariant& folder) override;
    void fileMonitorDidRemoveFolder(const QVariant& folder) override;
    void fileMonitorBeginScanning(const QString& folderPath, const QString& subscriptionId) override;
    void fileMonitorEndScanning(const QString& folderPath, const QString& subscriptionId,
                                const QString& subscriptionPath, quint64 folderSize) override;
    void filesForUploadNumber(qint64 numberOfFiles, const KRMonitoredFolder& monitoredFolder) override;
    qint32 addTransfers(const QVariantList& transfers, qint32 operationType) override;
    void updateProblemFiles(const QVariantList& problemFiles, const QString& subscriptionId,
                            const QString& ownerId) override;
    bool hasShareWritePermission(const QString& shareId) override;
    bool hasFolderSizeToBeCalculatedForFolderWithSubscriptionId(const QString& subscriptionId) override;
    void suspendSubscription(const QString& subscriptionId) override;
    void reinstantiateSubscription(const QString& subscriptionId) override;
    bool isSubfolderDeleted(const QString& shareId, const QString& relpath) override;
    void purgeDeleted(const QString& shareId, const QStringList& folderList) override;

private:
    bool record(const QString& selector, const QStringList& arguments, bool question = false);

    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    QStringList m_calls;
    bool m_answer = true;
    QString m_raising;
    int m_questionDelay = 0;
    std::function<void(const QString&)> m_observer;
};
