/*
 * Turns each delegate call into one text line that a test can wait for and compare. The overrides
 * format their arguments with text(), element() and list() and pass them to record(), which stores
 * the line, wakes waiters and then applies the configured observer, delay, exception and answer.
 * Calls may arrive on one thread while the test reads and sets from another, so m_lock guards the
 * shared state; the observer, the delay and the exception run outside it. Just the overrides that
 * ask a question use the delay and hand back the answer.
 */
#include "testing/RecordingMonitorDelegate.h"

#include "core/records/FileChangeInfo.h"
#include "core/records/KRFileTransferInformation.h"
#include "core/records/KRProblemFileInfo.h"
#include "core/util/KRException.h"
#include "testing/WaitFor.h"

#include <QThread>

namespace {

QString text(const QString& value)
{
    return value.isNull() ? QStringLiteral("<nil>") : value;
}

// The known record types are tried first, and what matches none falls back to the variant's own
// text. A change with id "f1" and type 2 becomes "f1:2"; an invalid variant becomes "<nil>".
QString element(const QVariant& value)
{
    if (const auto* change = codableFromVariant<FileChangeInfo>(value))
        return change->getId() + QLatin1Char(':') + QString::number(change->getChangeType());
    if (const auto* transfer = codableFromVariant<KRFileTransferInformation>(value))
        return transfer->filePath();
    if (const auto* problem = codableFromVariant<KRProblemFileInfo>(value))
        return problem->getFilePath() + QLatin1Char(':') + QString::number(problem->getProblemType());
    return value.isValid() ? value.toString() : QStringLiteral("<nil>");
}

QString list(const QVariantList& values)
{
    QStringList parts;
    for (const QVariant& value : values)
        parts << element(value);
    return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
}

// Unlike text(), join() does not mark null entries: "a" and a null string give "[a,]".
QString list(const QStringList& values)
{
    return QLatin1Char('[') + values.join(QLatin1Char(',')) + QLatin1Char(']');
}

}

QStringList RecordingMonitorDelegate::calls() const
{
    std::unique_lock locker(m_lock);
    return m_calls;
}

bool RecordingMonitorDelegate::waitForCalls(int count, int milliseconds) const
{
    // The count covers the calls since construction, not since this wait began, so calls already
    // recorded satisfy it at once. False means that the time ran out.
    std::unique_lock locker(m_lock);
    return m_changed.wait_for(locker, std::chrono::milliseconds(testBudget(milliseconds)),
                              [&] { return m_calls.size() >= count; });
}

void RecordingMonitorDelegate::setAnswer(bool answer)
{
    std::unique_lock locker(m_lock);
    m_answer = answer;
}

void RecordingMonitorDelegate::setRaisingSelector(const QString& selector)
{
    std::unique_lock locker(m_lock);
    m_raising = selector;
}

void RecordingMonitorDelegate::setObserver(std::function<void(const QString&)> observer)
{
    std::unique_lock locker(m_lock);
    m_observer = std::move(observer);
}

void RecordingMonitorDelegate::setQuestionDelay(int milliseconds)
{
    std::unique_lock locker(m_lock);
    m_questionDelay = milliseconds;
}

// A question about share "s1" with a null relpath is recorded as
// "isSubfolderDeleted:relpath:|s1|<nil>".
bool RecordingMonitorDelegate::record(const QString& selector, const QStringList& arguments, bool question)
{
    QString line = selector;
    for (const QString& argument : arguments)
        line += QLatin1Char('|') + argument;
    std::function<void(const QString&)> observer;
    bool raise = false;
    bool answer = false;
    int delay = 0;
    {
        // The settings are copied in the same locked step as the recording, so this call keeps
        // them even if the observer changes them: setAnswer() from the observer takes effect with
        // the next call.
        std::unique_lock locker(m_lock);
        m_calls << line;
        // Waiters are woken before the delay and the exception, so a test can act while a question
        // is still pending.
        m_changed.notify_all();
        observer = m_observer;
        // The whole selector has to match, colons included.
        raise = selector == m_raising;
        answer = m_answer;
        delay = question ? m_questionDelay : 0;
    }
    // m_lock is released by now; it is not recursive, so an observer that uses calls() or a setter
    // would otherwise deadlock.
    if (observer)
        observer(line);
    if (delay > 0)
        QThread::msleep(unsigned(delay));
    // Thrown last, so a raising call still shows in calls(), and a raising question waits out its
    // delay first.
    if (raise)
        throw KRException(QStringLiteral("TestException"), QStringLiteral("raised by %1").arg(selector));
    return answer;
}

void RecordingMonitorDelegate::fileMonitorHasChanges(const QVariantList& changes, const QString& subscriptionId,
                                                     const QStringList& ignoredFiles)
{
    record(QStringLiteral("fileMonitorHasChanges:fromSubscriptionId:ignoredFiles:"),
           {list(changes), text(subscriptionId), list(ignoredFiles)});
}

void RecordingMonitorDelegate::fileMonitorDidAddFolder(const QVariant& folder)
{
    record(QStringLiteral("fileMonitorDidAddFolder:"), {element(folder)});
}

void RecordingMonitorDelegate::fileMonitorDidRemoveFolder(const QVariant& folder)
{
    record(QStringLiteral("fileMonitorDidRemoveFolder:"), {element(folder)});
}

void RecordingMonitorDelegate::fileMonitorBeginScanning(const QString& folderPath, const QString& subscriptionId)
{
    record(QStringLiteral("fileMonitorBeginScanning:subscriptionId:"), {text(folderPath), text(subscriptionId)});
}

void RecordingMonitorDelegate::fileMonitorEndScanning(const QString& folderPath, const QString& subscriptionId,
                                                      const QString& subscriptionPath, quint64 folderSize)
{
    record(QStringLiteral("fileMonitorEndScanning:subscriptionId:subscriptionPath:folderSize:"),
           {text(folderPath), text(subscriptionId), text(subscriptionPath), QString::number(folderSize)});
}

void RecordingMonitorDelegate::filesForUploadNumber(qint64 numberOfFiles, const KRMonitoredFolder& monitoredFolder)
{
    record(QStringLiteral("filesForUploadNumber:monitoredFolder:"),
           {QString::number(numberOfFiles), text(monitoredFolder.getPath())});
}

qint32 RecordingMonitorDelegate::addTransfers(const QVariantList& transfers, qint32 operationType)
{
    record(QStringLiteral("addTransfers:operationType:"), {list(transfers), QString::number(operationType)});
    return 7; // never reaches a oneway caller
}

void RecordingMonitorDelegate::updateProblemFiles(const QVariantList& problemFiles, const QString& subscriptionId,
                                                  const QString& ownerId)
{
    record(QStringLiteral("updateProblemFiles:forSubscriptionId:forOwnerId:"),
           {list(problemFiles), text(subscriptionId), text(ownerId)});
}

bool RecordingMonitorDelegate::hasShareWritePermission(const QString& shareId)
{
    // The true marks a question, which makes record() apply the delay.
    return record(QStringLiteral("hasShareWritePermission:"), {text(shareId)}, true);
}

bool RecordingMonitorDelegate::hasFolderSizeToBeCalculatedForFolderWithSubscriptionId(const QString& subscriptionId)
{
    return record(QStringLiteral("hasFolderSizeToBeCalculatedForFolderWithSubscriptionId:"), {text(subscriptionId)},
                  true);
}

void RecordingMonitorDelegate::suspendSubscription(const QString& subscriptionId)
{
    record(QStringLiteral("suspendSubscription:"), {text(subscriptionId)});
}

void RecordingMonitorDelegate::reinstantiateSubscription(const QString& subscriptionId)
{
    record(QStringLiteral("reinstantiateSubscription:"), {text(subscriptionId)});
}

bool RecordingMonitorDelegate::isSubfolderDeleted(const QString& shareId, const QString& relpath)
{
    return record(QStringLiteral("isSubfolderDeleted:relpath:"), {text(shareId), text(relpath)}, true);
}

void RecordingMonitorDelegate::purgeDeleted(const QString& shareId, const QStringList& folderList)
{
    record(QStringLiteral("purgeDeleted:folderList:"), {text(shareId), list(folderList)});
}
