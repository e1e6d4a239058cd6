#pragma once

#include <QByteArray>
#include <QList>

// A folder's entries by their bytes, whatever their encoding: names that are not UTF-8
// cannot go through QString and back.
namespace FolderTree {

// Every name in the folder but "." and "..", side files included; empty when it cannot be read.
QList<QByteArray> names(int folderFd);

// Removes the entry and, for a folder, everything in it, never following a link.
void remove(int folderFd, const QByteArray& name);

}
