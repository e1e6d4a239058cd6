#pragma once

#include <QString>

// One change a file-system event monitor answers: the user data registered with the
// changed path (a folder node or a root folder; not owned), the changed folder relative
// to its root and the root's path (both null from the per-folder monitor), and how many
// changed subfolders were merged into it. Over 19 asks for a deep scan.
//
// Each loadable monitor carries its own copy of this class.
class KRFSChangeInfo {
public:
    KRFSChangeInfo() = default;
    KRFSChangeInfo(void* userData, const QString& relPath, const QString& rootFolderPath);
    static KRFSChangeInfo fsChangeInfoWithUserData(void* userData, const QString& relPath,
                                                   const QString& rootFolderPath);

    void* userData() const { return m_userData; }
    QString relPath() const { return m_relPath; }
    QString rootFolderPath() const { return m_rootFolderPath; }
    quint64 nrOfChangedSubfolders() const { return m_nrOfChangedSubfolders; }

    void incNrOfChangedSubfolders() { ++m_nrOfChangedSubfolders; }
    void forceDeepSync() { m_nrOfChangedSubfolders = 21; }
    bool deepSync() const { return m_nrOfChangedSubfolders > 19; }

    // "<KRFSChangeInfo: 0x...>" followed by "<root>/<relative> nrOfChanges:<count>".
    QString description() const;

private:
    void* m_userData = nullptr;
    QString m_relPath;
    QString m_rootFolderPath;
    quint64 m_nrOfChangedSubfolders = 0;
};
