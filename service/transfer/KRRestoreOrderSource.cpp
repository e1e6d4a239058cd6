#include "service/transfer/KRRestoreOrderSource.h"

#include "core/util/KRException.h"
#include "core/util/KRLog.h"

#include <malloc.h>

KR_DEFINE_LOGGER("KRRestoreOrderSource")

KRRestoreOrderSource::KRRestoreOrderSource(std::shared_ptr<KRRestoreOrder> order, Converter converter)
    : m_order(std::move(order)), m_converter(std::move(converter))
{
    // Read once: the order's info lies past its entries, away from where they are read.
    m_answersMark = m_order->info().value(kAnswersMarkKey).toString();
}

std::optional<KRFileTransferInformation> KRRestoreOrderSource::next()
{
    QVariant entry;
    quint64 index = 0;
    while (m_order->next(&entry, &index)) {
        {
            std::lock_guard locker(m_lock);
            if (!m_purged.isEmpty()
                && m_purged.contains(entry.toMap().value(QStringLiteral("subscriptionId")).toString()))
                continue;
        }
        std::optional<KRFileTransferInformation> transfer;
        try {
            transfer = m_converter ? m_converter(entry) : std::nullopt;
        } catch (const KRException& e) {
            KR_LOG_ERROR(QStringLiteral("Exception caught. Exception name = %1. Exception reason = %2.")
                             .arg(e.name(), e.reason()));
        }
        if (!transfer)
            continue;
        m_order->claim(index);
        m_given = index;
        return transfer;
    }
    return std::nullopt;
}

void KRRestoreOrderSource::finished()
{
    if (!m_given)
        return;
    m_order->finish(*m_given);
    m_given.reset();
    // An order that answers another's ask for one of its files: that file is done there now.
    if (!m_answersMark.isEmpty())
        KRRestoreOrder::answerEnded(m_answersMark);
}

void KRRestoreOrderSource::purge(const QString& subscriptionId)
{
    {
        std::lock_guard locker(m_lock);
        m_purged.insert(subscriptionId);
    }
    // An order for that subscription alone (every restore's) ends here, its file with it,
    // so that a restore the user stopped does not come back at the next session.
    if (m_order->info().value(QStringLiteral("subscriptionId")).toString() == subscriptionId)
        m_order->remove();
}

void KRRestoreOrderSource::complete()
{
    if (m_order->completeUnlessAwaiting())
        KR_LOG_INFO(QStringLiteral("The restore order %1 is through (%2 entries).").arg(m_order->path()).arg(m_order->count()));
    else
        KR_LOG_INFO(QStringLiteral("The restore order %1 is read through (%2 entries); it waits for the files it asked for again.")
                        .arg(m_order->path())
                        .arg(m_order->count()));
    // A restore of many files leaves the heap in pieces; what is free goes back now.
    ::malloc_trim(0);
}
