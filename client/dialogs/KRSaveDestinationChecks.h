#pragma once

#include "core/util/KRFileSystem.h"

#include <QString>

#include <functional>
#include <optional>

// What the restore and synchronise destinations are checked against, as the user who runs
// the client sees them: the medium, the user's write right, the room left, the largest file
// of the file system and the characters an XML parser refuses. The service checks the
// user's rights again before it writes; these checks only spare a request that would fail.
class KRSaveDestinationChecks {
public:
    // Whether a folder may receive restored or synchronised files: a local volume that is
    // writable and no mounted disk image, as the shell's save validation hook (the client's
    // disk validator) judges it; without one every folder may.
    static bool folderIsValidForSave(const QString& folder);

    // The calling user may write there (the item itself, links followed as the writer would).
    static bool isWritable(const QString& path);
    // Something stands at the path, a dangling link included.
    static bool itemExists(const QString& path);
    // Free kilobytes of the volume that holds the path; nullopt when it cannot be read.
    static std::optional<quint64> freeKilobytes(const QString& path);
    // Room means strictly more free kilobytes than the size.
    static bool hasRoomFor(const QString& path, quint64 sizeInKilobytes);
    // The file system's largest file in kilobytes; nullopt when it sets no limit.
    static std::optional<qint64> fileSizeLimitInKilobytes(const KRFileSystem& fileSystem);
    // The limit as the alert writes it: whole gigabytes, rounded toward zero.
    static QString fileSizeLimitText(qint64 limitInKilobytes);
    // The characters XML parsers refuse, found and removed.
    static bool holdsXMLIllegalCharacters(const QString& path);
    static QString withoutXMLIllegalCharacters(const QString& path);
    // A share's local name from its Windows-legal form; the name as given when the
    // converted one would hold a character XML parsers refuse or cannot be a name.
    static QString localShareName(const QString& windowsLegalName);
    // "~" at the start of a chosen path is the user's home folder.
    static QString expandTilde(const QString& path);
};
