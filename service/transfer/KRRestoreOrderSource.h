#pragma once

#include "core/records/KRFileTransferInformation.h"
#include "service/transfer/KRRestoreOrder.h"

#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// A restore order as the transfer thread's queue holds it: its put orders are read from
// the order's file and made into transfers one at a time, when the thread comes to them,
// so that the queue holds no more of an order than the transfer under way. Each entry
// is noted in the file when its transfer begins and when it has ended.
class KRRestoreOrderSource {
public:
    // Makes the transfer of one put order (its dictionary); none when the order is
    // refused (the converter logs why).
    using Converter = std::function<std::optional<KRFileTransferInformation>(const QVariant& putOrder)>;

    KRRestoreOrderSource(std::shared_ptr<KRRestoreOrder> order, Converter converter);

    // The next transfer, its entry noted as begun; none once the order is through.
    std::optional<KRFileTransferInformation> next();
    // The key of an order's info that names the mark of the entry the order answers (an
    // entry of another order, asked for again).
    static inline const QString kAnswersMarkKey = QStringLiteral("answersMark");

    // The transfer given last has ended, whatever its outcome (the file is in place, or
    // the user was told which was not).
    void finished();
    // The order's entries of that subscription are left out from now on.
    void purge(const QString& subscriptionId);
    // The order is through, or given up: its file goes (unless files it asked for again
    // are still awaited), and the memory that reading it took is given back to the system.
    void complete();

    const std::shared_ptr<KRRestoreOrder>& order() const { return m_order; }

private:
    std::shared_ptr<KRRestoreOrder> m_order;
    Converter m_converter;
    std::mutex m_lock;
    QSet<QString> m_purged;
    std::optional<quint64> m_given;
    // The mark of the entry this order answers; empty for an order of the appliance's own.
    QString m_answersMark;
};
