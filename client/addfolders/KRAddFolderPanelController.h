#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

class KRDiskValidator;
class KROpenPanel;
class KRRecommendedFoldersViewController;
class QDialog;
class QLabel;
class QPushButton;
class QTabWidget;

// The modal panel in which the user picks new folders to back up: the recommended folders
// in one tab, a folder chooser in the other. It refuses, with an alert, folders that cannot
// be backed up (unreadable, already backed up or inside or around one, names the appliance
// cannot take); the chosen paths go on to the confirmation panels. One run per panel.
class KRAddFolderPanelController : public QObject {
    Q_OBJECT
public:
    static inline const QString kRecommendedTab = QStringLiteral("recommededBackup");
    static inline const QString kOtherFoldersTab = QStringLiteral("otherFolders");

    static KRAddFolderPanelController* controller(QObject* parent = nullptr);
    explicit KRAddFolderPanelController(QObject* parent = nullptr);
    ~KRAddFolderPanelController() override;

    void setAlreadyAddedFolders(const QStringList& folders) { m_alreadyAddedFolders = folders; }
    // 1 when Back Up chose folders, 0 otherwise.
    int runModalWithRecommended(bool recommended);
    QStringList getSelectedFolders() const { return m_selectedFolders; }
    // Shows the panel without a modal loop.
    void run();

    Q_INVOKABLE void ok();
    Q_INVOKABLE void cancel();
    void newFolder();
    void open();

    QDialog* window() const { return m_window; }
    QTabWidget* tabView() const { return m_tabView; }
    KROpenPanel* openPanel() const { return m_openPanel; }
    KRRecommendedFoldersViewController* recommendedController() const { return m_recommendedController; }
    QPushButton* backUpButton() const { return m_backUpButton; }
    QPushButton* newFolderButton() const { return m_newFolderButton; }
    QPushButton* openButton() const { return m_openButton; }
    QLabel* warningMessage() const { return m_warningMessage; }
    void selectTab(const QString& identifier);
    QString selectedTabIdentifier() const;

private:
    void prepareWithRecommended(bool recommended);
    bool isSelectedFilenameValid() const;
    bool check();
    void updateRecommendedButtons();
    void updateOtherButtons();
    void tabDidChange();
    void endModal(int code);
    bool refuse(const QString& title, const QString& message);

    QDialog* m_window = nullptr;
    QTabWidget* m_tabView = nullptr;
    QPushButton* m_backUpButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_newFolderButton = nullptr;
    QPushButton* m_openButton = nullptr;
    QLabel* m_warningMessage = nullptr;
    KROpenPanel* m_openPanel = nullptr;
    KRRecommendedFoldersViewController* m_recommendedController = nullptr;
    QStringList m_alreadyAddedFolders;
    QStringList m_selectedFolders;
    KRDiskValidator* m_diskValidator = nullptr;
};
