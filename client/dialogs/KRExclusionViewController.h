#pragma once

#include "client/dialogs/KRExcludedFolder.h"

#include <QList>
#include <QObject>
#include <QStringList>

class QLabel;
class QPushButton;
class QStandardItemModel;
class QTableView;
class QWidget;

// The list of a backed-up folder's excluded subfolders, with Add (an open panel restricted
// to the folder) and Remove. An exclusion inside an excluded folder is never added, and
// one that covers listed exclusions takes their place; covering a shared folder is warned
// of. The rows are the editor's "array controller": rowsChanged follows every change.
class KRExclusionViewController : public QObject {
    Q_OBJECT
public:
    static std::unique_ptr<KRExclusionViewController> controller();
    KRExclusionViewController();
    ~KRExclusionViewController() override;

    QWidget* exclusionView() const { return m_exclusionView; }
    QTableView* tableView() const { return m_tableView; }
    const QList<KRExcludedFolder>& excludedFolders() const { return m_excludedFolders; }

    void setExclusionMessage(const QString& message);
    void setLocalSharePaths(const QStringList& paths) { m_localSharePaths = paths; }
    void setExcludedRelpaths(const QStringList& relpaths, const QString& basePath);
    void setExcludedRelpaths(const QStringList& relpaths);
    QStringList excludedRelpaths() const;
    QString basePath() const { return m_basePath; }

    // Add: the deleted-folder alert, or the open panel and then the chosen folders.
    void onAdd();
    // The chosen folders, as Add takes them (absolute paths).
    void addChosenFolders(const QStringList& paths);
    // Remove: the selected rows go.
    void onRemove();
    // Whether the open panel shows a path: the base folder, its parents and what lies
    // inside it, but no listed exclusion and nothing inside one.
    bool shouldShowFilename(const QString& path) const;
    void resizeTable();
    void selectFirstRow();

signals:
    void rowsChanged();

private:
    void addRow(const QString& relpath, const QIcon& icon);
    void removeRowsAt(QList<int> rows);
    void reloadModel();
    void warnAboutSharedFolders(const QString& relpath);
    bool isInsideListedExclusion(const QString& path) const;

    QList<KRExcludedFolder> m_excludedFolders;
    QWidget* m_exclusionView = nullptr;
    QLabel* m_exclusionMessage = nullptr;
    QTableView* m_tableView = nullptr;
    QStandardItemModel* m_model = nullptr;
    QPushButton* m_addButton = nullptr;
    QPushButton* m_removeButton = nullptr;
    QString m_basePath;
    QStringList m_localSharePaths;
    int m_columnDefaultWidth = 0;
};
