#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <mutex>
#include <optional>

// A restore order of the appliance (the put orders of one "syncagent.filesPut") kept one
// after another in a file of the restores folder, root's alone (the folder 0700, the file
// 0600), with how far the transfer thread has come: an order of any length is never held
// in memory whole, and a restore cut short by the service's end goes on at the next
// session with the appliance.
//
// The file: a header of 64 bytes (magic, version, entry count, entries finished and where
// the first unfinished one begins, the entry whose transfer began, where the order's
// description lies), then each entry as its length and its sequential coding, then the
// description.
//
// An entry whose transfer the service's end cut short is asked for again by itself; until
// the answer's transfer has ended it is noted in a mark beside the order (the entry, and
// how often it was asked for), so that it counts as done only once its file is back or
// the user was told, whatever ends the service meanwhile.
class KRRestoreOrder {
public:
    static constexpr quint64 kNoClaim = ~quint64(0);
    // The most one entry may take.
    static constexpr quint32 kMaxEntryBytes = 16 * 1024 * 1024;

    // A new order, written in the folder under a name of its own: it appears under its
    // order name only once written whole and synced.
    class Writer {
    public:
        // Null, with the reason, when the file cannot be made.
        static std::unique_ptr<Writer> create(const QString& folder, quint64 byteLimit, QString* reason);
        ~Writer();
        Writer(const Writer&) = delete;
        Writer& operator=(const Writer&) = delete;

        // False, with the reason kept, past the byte limit or when the write fails.
        bool append(const QVariant& entry);
        quint64 count() const { return m_count; }
        quint64 bytes() const { return m_written + quint64(m_buffer.size()); }
        quint64 byteLimit() const { return m_byteLimit; }
        const QString& reason() const { return m_reason; }
        // The order's path once synced and named; null (reason kept) on failure. The
        // writer is done either way.
        QString commit();
        // The file, whole but neither synced nor named as an order, for reading back at
        // once; the caller removes it (or the next listing of the folder does).
        QString finishUnnamed();

    private:
        Writer() = default;
        bool flush();
        bool writeHeader();
        void discard();

        int m_fd = -1;
        QString m_folder;
        QByteArray m_temporaryPath;
        QByteArray m_buffer;
        quint64 m_written = 0;
        quint64 m_count = 0;
        quint64 m_byteLimit = 0;
        QString m_reason;
    };

    // An order written before; null, with the reason, when it cannot be read.
    static std::shared_ptr<KRRestoreOrder> open(const QString& path, QString* reason);
    // The paths of the orders in the folder, oldest first; what a write cut short left
    // there is removed.
    static QStringList ordersIn(const QString& folder);
    // The folder of the service's orders, made root's alone when missing.
    static QString folder();
    // The most a new order may take in that folder: all kept orders together take at most
    // a quarter of the volume's free space (counted with what they take) and 4 GiB, and a
    // new one what is left of that.
    static quint64 byteLimitIn(const QString& folder);
    static constexpr quint64 kMaxKeptBytes = quint64(4) << 30;

    // An entry asked for again, as its mark holds it.
    struct AskedAgain {
        quint64 index = 0;
        QVariant entry;
        int asks = 0;
        QString markPath;
    };
    // Counts one more ask in the mark; false when it cannot be written.
    static bool noteAsked(const AskedAgain& asked);
    // The transfer of a mark's answer has ended (its file is back, or the user was told):
    // the mark goes, and its order with it once the order is through.
    static void answerEnded(const QString& markPath);
    // The mark is given up (the user was told): it goes, as for an answer.
    static void dropMark(const QString& markPath) { answerEnded(markPath); }

    ~KRRestoreOrder();
    KRRestoreOrder(const KRRestoreOrder&) = delete;
    KRRestoreOrder& operator=(const KRRestoreOrder&) = delete;

    const QString& path() const { return m_path; }
    quint64 count() const { return m_count; }
    quint64 doneCount() const;
    // The entry whose transfer began and never ended (the service stopped meanwhile).
    std::optional<quint64> unfinishedClaim() const;

    // What the service notes of the order once (the appliance, the folder); empty when
    // none was noted.
    QVariantMap info() const;
    bool setInfo(const QVariantMap& info);

    // The entries after the finished ones, one at a time: false at the end, or when an
    // entry cannot be read (logged; the order ends there).
    bool next(QVariant* entry, quint64* index);
    // The entry given last begins, then has ended (whatever its outcome).
    void claim(quint64 index);
    void finish(quint64 index);
    // The entry given last, whose transfer began and never ended, is noted as asked for
    // again and the order goes on after it; false (nothing changed) when the mark cannot
    // be written.
    bool askAgain(quint64 index, const QVariant& entry);
    // The entries asked for again whose answers have not ended, by index.
    QList<AskedAgain> askedAgain() const;
    // The order is through: its file goes unless an answer it asked for is still awaited
    // (then the file stays until the last one ends, or until the next start asks again).
    // True when the file went.
    bool completeUnlessAwaiting();
    // The order is given up: its file goes, and its marks with it.
    void remove();

private:
    KRRestoreOrder() = default;
    // The marks' names begin with the order's name without its suffix.
    static QString markPrefix(const QString& orderPath);
    static QStringList marksOf(const QString& orderPath);
    bool readAt(quint64 offset, char* into, quint64 length) const;
    void writeHeaderField(quint64 offset, quint64 value);

    mutable std::mutex m_lock;
    int m_fd = -1;
    QString m_path;
    quint64 m_count = 0;
    quint64 m_fileSize = 0;
    quint64 m_done = 0;
    quint64 m_doneOffset = 0;
    quint64 m_claim = kNoClaim;
    quint64 m_infoOffset = 0;
    quint64 m_infoLength = 0;
    // Reading: the next entry's index and offset, and where the entry given last ends.
    quint64 m_readIndex = 0;
    quint64 m_readOffset = 0;
    quint64 m_givenIndex = kNoClaim;
    quint64 m_givenEnd = 0;
    // Entries are read through a buffer of the file from m_bufferOffset on.
    mutable QByteArray m_buffer;
    mutable quint64 m_bufferOffset = 0;
};
