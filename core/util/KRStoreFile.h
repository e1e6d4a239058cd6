#pragma once

#include <QString>
#include <QVariant>

// Reading and writing the service's store files. A file that exists but cannot be read
// is never written over: it is renamed aside to "<name>.unreadable-<UTC time>" and the
// store starts empty. Every write is atomic (temporary file in the same folder, fsync,
// rename) and leaves the file 0600: the stores hold keys, e-mail addresses and paths.
class KRStoreFile {
public:
    static constexpr unsigned kFileMode = 0600;

    enum class ReadResult { Missing, Read, Unreadable };

    // The root object of a non-keyed archive; an unreadable file is moved aside.
    static ReadResult readSequential(const QString& path, QVariant* root);
    // The root object of a keyed archive (an XML property list); the same for unreadable files,
    // whose new place goes to *asidePath when it is given.
    static ReadResult readKeyed(const QString& path, QVariant* root, QString* asidePath = nullptr);

    // False with the reason in *error when the archive could not be made or written.
    static bool writeSequential(const QString& path, const QVariant& root, QString* error = nullptr);
    static bool writeKeyed(const QString& path, const QVariant& root, QString* error = nullptr);

    // Moves a damaged file aside and logs both paths at error level; the new path, or a
    // null text when the rename failed.
    static QString moveAside(const QString& path, const QString& reason);

    // Restricts an existing store file to its owner (never an executable bit).
    static void restrictMode(const QString& path);
};
