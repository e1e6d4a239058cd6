#pragma once

#include "client/controls/KRRecommendedTableView.h"

#include <QAbstractButton>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

class QModelIndex;
class KRRecommendedFoldersModel;

// The folders the product recommends for backup (the user's Documents, Pictures, Music,
// Videos and Desktop folders, from the resource "RecommendedFolders.plist") as a checkable
// two-column table that sorts by either column. Folders that do not exist here are left
// out; folders already backed up (or enclosing or inside one) are marked failed and cannot
// be checked. Hosts embed its table and read the checked paths; they may hand it an OK
// button, enabled while a folder is checked, and a field for a warning about the selected
// row. Main thread only.
class KRRecommendedFoldersViewController : public QObject, public KRFolderSelectedDelegate {
    Q_OBJECT
public:
    static inline const QString kFolderPath = QStringLiteral("folderPath");
    static inline const QString kFolderName = QStringLiteral("folderName");
    static inline const QString kIsSelected = QStringLiteral("isSelected");
    static inline const QString kIsEnabled = QStringLiteral("isEnabled");
    // Where the entry takes its folder from the user's XDG folders (DOCUMENTS, PICTURES, ...).
    static inline const QString kXdgUserFolder = QStringLiteral("xdgUserFolder");
    enum Column { FolderNameColumn = 0, FolderPathColumn = 1 };

    // Without a base folder no list is loaded.
    static KRRecommendedFoldersViewController* controller(QObject* parent = nullptr);
    static KRRecommendedFoldersViewController* controllerForFilePath(const QString& filePath, QObject* parent = nullptr);
    explicit KRRecommendedFoldersViewController(const QString& filePath = QString(), QObject* parent = nullptr);
    ~KRRecommendedFoldersViewController() override;

    void setOkButton(QAbstractButton* button) { m_okButton = button; }
    void setWarningMessageTextField(QLabel* field) { m_warningMessageTextField = field; }
    // The table: what hosts embed (it scrolls itself) and focus.
    KRRecommendedTableView* getScrollerView() const { return m_foldersTableView; }
    KRRecommendedTableView* getTableView() const { return m_foldersTableView; }

    void reloadRecommendedFolders();
    void updateWithAlreadyAddedFolders(const QStringList& folders);
    QStringList getSelectedFolders() const;
    void selectionChanged();
    void folderSelectedAction(KRRecommendedTableView* sender = nullptr) override;
    void tableViewDidClickTableColumn(int column);

    const QList<QVariantMap>& entries() const { return m_folders; }
    bool isSortAscending() const { return m_bSortAscending; }
    int sortColumn() const { return m_lastClickedColumn; }

    // The entries' comparison by one key: missing values sort first.
    static int folderComparison(const QVariantMap& self, const QVariantMap& other, const QString& key);

private:
    void sortEntries();
    void reloadTable();
    int selectedRow() const;

    QPointer<KRRecommendedTableView> m_foldersTableView;
    KRRecommendedFoldersModel* m_model = nullptr;
    QPointer<QAbstractButton> m_okButton;
    QPointer<QLabel> m_warningMessageTextField;
    QString m_filePath;
    QList<QVariantMap> m_folders;
    bool m_loaded = false;
    bool m_bSortAscending = true;
    int m_lastClickedColumn = FolderPathColumn;
};
