/*
 * Sets up Qt's own directory dialog and narrows its rows with a proxy model that asks a caller's
 * predicate about each path. The dialog has no parent, so the caller of the factory owns it.
 */
#include "client/dialogs/KRExclusionOpenPanel.h"

#include <QFileSystemModel>
#include <QSortFilterProxyModel>

namespace {

// Lets through the rows whose path the filter shows.
class PathFilter : public QSortFilterProxyModel {
public:
    explicit PathFilter(std::function<bool(const QString&)> shows, QObject* parent)
        : QSortFilterProxyModel(parent), m_shows(std::move(shows))
    {
    }

protected:
    // A rejected row hides everything beneath it, so the predicate must also accept the folders
    // that lead to the wanted ones. With a source that is no file system model there is no path to
    // ask about, and the row stays.
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        if (!files)
            return true;
        return m_shows(files->filePath(files->index(row, 0, parent)));
    }

private:
    std::function<bool(const QString&)> m_shows;
};

}

KRExclusionOpenPanel* KRExclusionOpenPanel::exclusionPanelWithBasePath(const QString& basePath,
                                                                       const QStringList& excludedFolders)
{
    return new KRExclusionOpenPanel(basePath, excludedFolders);
}

KRExclusionOpenPanel::KRExclusionOpenPanel(const QString& basePath, const QStringList& excludedFolders)
    : m_excludedFolders(excludedFolders), m_basePath(basePath)
{
    // The proxy model works in Qt's own dialog, not in the platform's native one.
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(QFileDialog::Directory);
    setOption(QFileDialog::ShowDirsOnly);
    // The folder chosen is excluded by its own path, not by where a link leads.
    setOption(QFileDialog::DontResolveSymlinks);
    setDirectory(basePath);
    setLabelText(QFileDialog::Accept, QStringLiteral("Exclude"));
    setAccessibleName(QStringLiteral("KRExclusionOpenPanel"));
}

void KRExclusionOpenPanel::setFilter(std::function<bool(const QString&)> shows)
{
    // Parented to the panel, so the predicate and whatever it captures live until the panel goes.
    setProxyModel(new PathFilter(std::move(shows), this));
}
