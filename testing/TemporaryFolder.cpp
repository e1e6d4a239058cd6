/*
 * Creates a folder through QTemporaryDir but takes over its removal: the constructors keep just
 * the path, and the destructor hands it to removeTree, which detaches the mounts found in the
 * process's mount table before deleting the tree. An empty path marks a folder that could not be
 * created, and the destructor then does nothing.
 */
#include "testing/TemporaryFolder.h"

#include "platform/FolderTree.h"

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

QString made(QTemporaryDir&& dir)
{
    if (!dir.isValid())
        return {};
    // Without this the QTemporaryDir, a temporary of the constructor's initializer, would delete
    // the folder as soon as the path is taken.
    dir.setAutoRemove(false);
    return dir.path();
}

// The mount points at or below the folder in this process's namespace, deepest first.
std::vector<std::string> mountsBelow(const std::string& folder)
{
    std::vector<std::string> points;
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    while (std::getline(table, line)) {
        // id, parent id, device, root, mount point, ...
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        if ((fields >> id >> parent >> device >> root >> point)
            && (point == folder || point.rfind(folder + '/', 0) == 0))
            points.push_back(point);
    }
    // A nested mount point has a longer path than the one holding it, so sorting by length is
    // enough.
    std::sort(points.begin(), points.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    return points;
}

}

TemporaryFolder::TemporaryFolder() : m_path(made(QTemporaryDir())) {}

TemporaryFolder::TemporaryFolder(const QString& templatePath) : m_path(made(QTemporaryDir(templatePath))) {}

TemporaryFolder::~TemporaryFolder()
{
    if (isValid())
        removeTree(m_path);
}

void TemporaryFolder::removeTree(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // Mounts go first, since a mount point cannot be removed as a directory; MNT_DETACH works even
    // while the mount is in use.
    for (const std::string& point : mountsBelow(native.toStdString()))
        ::umount2(point.c_str(), MNT_DETACH);
    FolderTree::remove(AT_FDCWD, native);
}
