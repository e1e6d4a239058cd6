#pragma once

#include <QIcon>
#include <QString>
#include <QVariant>

// One row of the exclusion editor: a folder left out of a backup, relative to the
// backed-up folder, with its 16 by 16 icon.
class KRExcludedFolder {
public:
    static KRExcludedFolder excludedFolder() { return {}; }

    QIcon icon() const { return m_icon; }
    void setIcon(const QIcon& icon) { m_icon = icon; }
    QString path() const { return m_path; }
    void setPath(const QString& path) { m_path = path; }
    // The editor never fills it.
    QVariant size() const { return m_size; }
    void setSize(const QVariant& size) { m_size = size; }

private:
    QIcon m_icon;
    QString m_path;
    QVariant m_size;
};
