/*
 * Packs a file record into a small form for the queue and unpacks it again. The constructor picks
 * a place for each text: a flag when it is null or empty, the byte buffer for a path that UTF-8
 * can carry, and a separately allocated Rare for the remainder. fileItem() reads the same flags
 * back, so a null text returns as null and an empty one as empty.
 */
#include "monitor/scan/KRQueuedFileItem.h"

#include <QVariant>

#include <cstring>

struct KRQueuedFileItem::Rare {
    QString path; // one that UTF-8 cannot carry exactly
    QString url;
    QString transaction;
    QVariant rowUID; // set, and not a number
};

// Defaulted here and not in the header, because destroying the unique_ptr needs the complete Rare.
KRQueuedFileItem::KRQueuedFileItem() = default;
KRQueuedFileItem::KRQueuedFileItem(KRQueuedFileItem&&) noexcept = default;
KRQueuedFileItem& KRQueuedFileItem::operator=(KRQueuedFileItem&&) noexcept = default;
KRQueuedFileItem::~KRQueuedFileItem() = default;

void KRQueuedFileItem::setRowId(qint64 rowId)
{
    // A number replaces an id of another type, which is cleared so that the two cannot both be
    // set.
    if (m_rare)
        m_rare->rowUID = QVariant();
    m_flags |= kRowIdNumber;
    m_rowId = rowId;
}

KRQueuedFileItem::KRQueuedFileItem(const KRFileItem& item)
    : m_parentId(item.m_parentId),
      m_timestamp(item.m_timestamp),
      m_lastUploadTimestamp(item.m_lastUploadTimestamp),
      m_size(item.m_size),
      m_lastSize(item.m_lastSize),
      m_posixPermissions(item.m_posixPermissions),
      m_macAttributes(item.m_macAttributes),
      m_fileChangeType(item.m_fileChangeType),
      m_backupState(item.m_backupState)
{
    const auto rare = [this]() -> Rare& {
        if (!m_rare)
            m_rare = std::make_unique<Rare>();
        return *m_rare;
    };
    if (item.m_path.isNull()) {
        m_flags |= kPathNull;
    } else if (!item.m_path.isEmpty()) {
        // Most paths are ASCII: copied straight into their record.
        const quint32 asciiLength = quint32(item.m_path.size());
        // Sized for ASCII, where UTF-16 units and bytes are equal in number: "a.txt" takes 4 + 5 =
        // 9 bytes. A path with "é" needs two bytes for that one unit, so it is converted and given
        // a new buffer.
        m_path = std::make_unique_for_overwrite<char[]>(sizeof asciiLength + asciiLength);
        if (KRFileItem::narrowAsciiPath(item.m_path, m_path.get() + sizeof asciiLength)) {
            std::memcpy(m_path.get(), &asciiLength, sizeof asciiLength);
        } else if (QStringView(item.m_path).isValidUtf16()) {
            const QByteArray utf8 = item.m_path.toUtf8();
            const quint32 length = quint32(utf8.size());
            m_path = std::make_unique_for_overwrite<char[]>(sizeof length + length);
            std::memcpy(m_path.get(), &length, sizeof length);
            std::memcpy(m_path.get() + sizeof length, utf8.constData(), length);
        } else {
            // Unpaired surrogates would be replaced in UTF-8 and the path would no longer name the
            // same file, so the original string is kept.
            m_path.reset();
            rare().path = item.m_path;
        }
    }
    if (item.m_URL.isNull())
        m_flags |= kURLNull;
    else if (item.m_URL.isEmpty())
        m_flags |= kURLEmpty;
    else
        rare().url = item.m_URL;
    if (item.m_transaction.isNull())
        m_flags |= kTransactionNull;
    else if (item.m_transaction.isEmpty())
        m_flags |= kTransactionEmpty;
    else
        rare().transaction = item.m_transaction;
    // An invalid id sets neither the flag nor Rare, which keeps "no row yet" apart from row 0.
    const QVariant rowUID = item.getRowUID();
    if (rowUID.typeId() == QMetaType::LongLong) {
        m_flags |= kRowIdNumber;
        m_rowId = rowUID.toLongLong();
    } else if (rowUID.isValid()) {
        rare().rowUID = rowUID;
    }
}

QString KRQueuedFileItem::path() const
{
    if (m_path) {
        quint32 length = 0;
        std::memcpy(&length, m_path.get(), sizeof length);
        return QString::fromUtf8(m_path.get() + sizeof length, qsizetype(length));
    }
    if (m_rare && !m_rare->path.isNull())
        return m_rare->path;
    // A path that is empty but not null has neither buffer nor flag, and ends up here.
    return (m_flags & kPathNull) ? QString() : QStringLiteral("");
}

KRFileItem KRQueuedFileItem::fileItem() const
{
    KRFileItem item;
    item.m_path = path();
    item.m_parentId = m_parentId;
    item.m_timestamp = m_timestamp;
    item.m_lastUploadTimestamp = m_lastUploadTimestamp;
    item.m_size = m_size;
    item.m_lastSize = m_lastSize;
    item.m_posixPermissions = m_posixPermissions;
    item.m_macAttributes = m_macAttributes;
    item.m_fileChangeType = m_fileChangeType;
    item.m_backupState = m_backupState;
    // The flags come first, since Rare may exist for another field while this text is null or
    // empty.
    const auto text = [this](quint8 nullFlag, quint8 emptyFlag, const QString Rare::*field) {
        if (m_flags & nullFlag)
            return QString();
        if (m_flags & emptyFlag)
            return QStringLiteral("");
        return m_rare ? m_rare.get()->*field : QString();
    };
    item.m_URL = text(kURLNull, kURLEmpty, &Rare::url);
    item.m_transaction = text(kTransactionNull, kTransactionEmpty, &Rare::transaction);
    if (m_flags & kRowIdNumber)
        item.setRowUID(QVariant(qlonglong(m_rowId)));
    else if (m_rare)
        item.setRowUID(m_rare->rowUID);
    return item;
}
