/*
 * Collects a list element by element, in memory at first and in a file once it outgrows
 * kHeldElements. When the last element is in, the caller finishes with commitOrder(), which yields
 * the path of a file, or with takeList(), which yields the elements themselves. A failed write
 * sets m_refused, and from then on takeElement() accepts nothing.
 */
#include "service/work/KRWorkListSpill.h"

#include "core/util/KRLog.h"

#include <QFile>

#include <algorithm>


KR_DEFINE_LOGGER("KRWorkListSpill")

KRWorkListSpill::~KRWorkListSpill() = default;

quint64 KRWorkListSpill::byteLimitFor(const QString& folder)
{
    return KRRestoreOrder::byteLimitIn(folder);
}

bool KRWorkListSpill::takeElement(QVariant&& element)
{
    if (m_refused)
        return false;
    // The first element is examined here because it may be moved away below.
    if (m_count == 0) {
        const QVariantMap first = element.toMap();
        m_firstSubscriptionId = first.value(QStringLiteral("subscriptionId")).toString();
        m_firstLooksLikePutOrder = !first.contains(QStringLiteral("transaction")) && !first.contains(QStringLiteral("monId"));
    }
    ++m_count;
    // The writer is tested too because spill() empties m_held: by size alone, later elements would
    // go back to memory and lose their place.
    if (!m_writer && m_held.size() < kHeldElements) {
        m_held.append(std::move(element));
        return true;
    }
    if (!m_writer && !spill())
        return false;
    if (!m_writer->append(element)) {
        KR_LOG_ERROR(m_writer->reason());
        m_writer.reset();
        m_refused = true;
        return false;
    }
    return true;
}

bool KRWorkListSpill::spill()
{
    QString reason;
    const QString folder = KRRestoreOrder::folder();
    m_writer = KRRestoreOrder::Writer::create(folder, byteLimitFor(folder), &reason);
    if (!m_writer) {
        KR_LOG_ERROR(reason);
        m_refused = true;
        return false;
    }
    // The held elements are written first, and takeElement() appends the current one afterwards,
    // so the file keeps the order of arrival.
    for (const QVariant& held : std::as_const(m_held)) {
        if (!m_writer->append(held)) {
            KR_LOG_ERROR(m_writer->reason());
            m_writer.reset();
            m_refused = true;
            return false;
        }
    }
    m_held = QVariantList();
    return true;
}

QString KRWorkListSpill::commitOrder()
{
    // A list short enough to have stayed in memory is written out only now, since an order is
    // handed over as a file.
    if (m_refused || (!m_writer && !spill()))
        return QString();
    const QString path = m_writer->commit();
    if (path.isNull())
        KR_LOG_ERROR(m_writer->reason());
    m_writer.reset();
    return path;
}

std::optional<QVariantList> KRWorkListSpill::takeList()
{
    if (!m_writer)
        return std::exchange(m_held, QVariantList());
    // The other lists are handled in memory, as they always were, up to an answer's bound.
    if (m_writer->bytes() > quint64(KRXRDecoder::kMaxHeldBytes)) {
        KR_LOG_ERROR(QStringLiteral("A list of %1 elements is longer than an answer may be: it is dropped.").arg(m_count));
        m_writer.reset();
        return std::nullopt;
    }
    // Read back at once, and never taken for an order.
    const QString path = m_writer->finishUnnamed();
    m_writer.reset();
    QString reason;
    // A null path means finishing the file failed, so nothing is opened and the list is dropped
    // below.
    const std::shared_ptr<KRRestoreOrder> order = path.isNull() ? nullptr : KRRestoreOrder::open(path, &reason);
    if (!order) {
        KR_LOG_ERROR(QStringLiteral("A list of %1 elements cannot be read back: it is dropped. %2").arg(m_count).arg(reason));
        ::unlink(QFile::encodeName(path).constData());
        return std::nullopt;
    }
    QVariantList list;
    list.reserve(qsizetype(order->count()));
    QVariant element;
    quint64 index = 0;
    while (order->next(&element, &index))
        list.append(element);
    // The elements are in memory by now, so the file has served its purpose.
    order->remove();
    return list;
}
