#pragma once

#include <QByteArray>
#include <QString>

// Mounts a file system of the given type (tmpfs, ramfs, ...) on a folder, inside a mount
// namespace private to the calling test process, so nothing outside it sees the mount
// and it disappears with the process. Needs root; false (with the reason) otherwise,
// and the test should then skip. Options are the file system's own ("size=1m").
bool mountPrivately(const QByteArray& type, const QByteArray& folder, QString* reason,
                    const QByteArray& options = QByteArray());
