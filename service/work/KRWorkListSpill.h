#pragma once

#include "service/protocol/XmlRpc/KRXRDecoder.h"
#include "service/transfer/KRRestoreOrder.h"

#include <QString>
#include <QVariantList>

#include <memory>
#include <optional>

// The elements of a work item's argument list as client.getWork reads them: held in
// memory while they are few, and written to a restore order's file once they are many,
// so that a "syncagent.filesPut" of any length is never held whole. The file may take
// what is left of the bound of all kept orders together (KRRestoreOrder::byteLimitIn): an
// order past that is refused whole (nothing of it is carried out), and the reading of the
// answer stops there.
class KRWorkListSpill : public KRXRListSink {
public:
    // Elements held before they go to a file: the batches of other orders (500 uploads,
    // say) stay in memory.
    static constexpr qsizetype kHeldElements = 4096;

    KRWorkListSpill() = default;
    ~KRWorkListSpill() override;

    bool takeElement(QVariant&& element) override;

    qsizetype count() const { return m_count; }
    // The list was refused for its size (or its file could not be written).
    bool refused() const { return m_refused; }
    // The first element's subscription id: whose order it was.
    const QString& firstSubscriptionId() const { return m_firstSubscriptionId; }
    // Whether the first element has the form of a put order, not of an upload order or
    // a completion.
    bool firstLooksLikePutOrder() const { return m_firstLooksLikePutOrder; }

    // The elements as a restore order's file, whole and named; null when it cannot be
    // written (logged).
    QString commitOrder();
    // The elements as a list, read back from the file when they went there; none when
    // they would take more than an answer may (logged, as for a longer answer).
    std::optional<QVariantList> takeList();

    // The largest a new order's file may grow in that folder.
    static quint64 byteLimitFor(const QString& folder);

private:
    bool spill();

    QVariantList m_held;
    std::unique_ptr<KRRestoreOrder::Writer> m_writer;
    qsizetype m_count = 0;
    bool m_refused = false;
    QString m_firstSubscriptionId;
    bool m_firstLooksLikePutOrder = false;
};
