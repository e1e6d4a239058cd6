/*
 * An open-addressed hash table with linear probing: add and take turn the identifier into text,
 * hash it, and walk the slots to a match or an empty one.
 */
#include "client/views/KRShownRowIds.h"

#include <QHash>

KRShownRowIds::KRShownRowIds(qsizetype rows)
{
    // At most two thirds full, so that a probe ends at an empty slot after a few steps.
    size_t capacity = 16;
    // 100 rows need 150 slots and get 256; a power of two lets m_mask replace a modulo.
    while (capacity < size_t(rows) + size_t(rows) / 2)
        capacity *= 2;
    m_slots->assign(capacity, Slot());
    m_mask = capacity - 1;
}

QStringView KRShownRowIds::textOf(const QVariant& id)
{
    if (id.metaType() == QMetaType::fromType<QString>())
        return *static_cast<const QString*>(id.constData());
    // A deque leaves its elements in place as it grows, so earlier views stay valid.
    return m_converted.emplace_back(id.toString());
}

KRShownRowIds::Slot& KRShownRowIds::slotFor(QStringView text, quint32 hash)
{
    for (size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
        Slot& slot = (*m_slots)[i];
        if (slot.row == -1 || (slot.hash == hash && slot.text == text))
            return slot;
    }
}

void KRShownRowIds::add(const QVariant& id, qsizetype row)
{
    const QStringView text = textOf(id);
    const quint32 hash = quint32(qHash(text, QHashSeed::globalSeed()));
    Slot& slot = slotFor(text, hash);
    slot = {text, hash, qint32(row)};
}

qsizetype KRShownRowIds::take(const QVariant& id)
{
    const QStringView text = textOf(id);
    Slot& slot = slotFor(text, quint32(qHash(text, QHashSeed::globalSeed())));
    if (slot.row < 0)
        return -1;
    const qint32 row = slot.row;
    // Not -1, or probes for texts placed beyond this slot would stop here; row 0 becomes -2.
    slot.row = -2 - row;
    return row;
}
