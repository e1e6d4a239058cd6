#pragma once

#include "client/views/KRReusedBuffer.h"

#include <QString>
#include <QVariant>

#include <deque>

// The identifiers of a folder's shown rows while a fresh listing merges into it: each
// row's index, found by its identifier's text. The texts are read in place and the table
// is one block, as a folder may show tens of thousands of rows; hashes are seeded, as the
// identifiers come from the appliance.
class KRShownRowIds {
public:
    // Room for that many rows; the identifiers added must outlive the table.
    explicit KRShownRowIds(qsizetype rows);

    // Of rows with the same text, the last one added is the one found.
    void add(const QVariant& id, qsizetype row);
    // The row of the identifier's text, or -1; each row is found once: a second entry
    // with the same text comes in as a row of its own.
    qsizetype take(const QVariant& id);

private:
    struct Slot {
        QStringView text;
        quint32 hash = 0;
        // -1 while empty; a taken row's index is kept as -2 - index.
        qint32 row = -1;
    };

    QStringView textOf(const QVariant& id);
    // The slot of that text, or the empty one where it would go.
    Slot& slotFor(QStringView text, quint32 hash);

    KRReusedBuffer<Slot> m_slots;
    size_t m_mask = 0;
    // Texts of identifiers that hold none (numbers), converted once and kept here.
    std::deque<QString> m_converted;
};
