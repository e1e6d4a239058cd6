#pragma once

#include "client/shell/KRExclusionEditing.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>

#include <memory>
#include <optional>

class KRExclusionViewController;
class QDialog;
class QWidget;

// The window around the exclusion list, with Done and Cancel: a sheet over the Backup and
// Restore tab or a confirmation panel, or a window of its own. As a sheet, Cancel puts the
// list back as it was when the sheet opened. The confirmation panels' exclusion editor.
class KRExclusionPanelController : public QObject, public KRExclusionEditing {
    Q_OBJECT
public:
    static std::unique_ptr<KRExclusionPanelController> controller();
    KRExclusionPanelController();
    ~KRExclusionPanelController() override;

    void setExclusionMessage(const QString& message) override;
    void setLocalSharePaths(const QStringList& paths);
    void setExcludedRelpaths(const QStringList& relpaths, const QString& basePath) override;
    QStringList excludedRelpaths() const override;

    // 1 for Done, 0 otherwise.
    int runSheetModalForWindow(QWidget* parent) override;
    int runModal();
    void onDone();
    void onCancel();

    KRExclusionViewController* viewController() const { return m_exclusionViewController.get(); }
    QDialog* window() const { return m_window.get(); }

    // Runs an editor over the window, as a sheet: the edited relative paths on Done, nothing
    // on Cancel.
    static std::optional<QStringList> editRelpaths(QWidget* window, const QString& message,
                                                   const QStringList& relpaths, const QString& basePath,
                                                   const QStringList& localSharePaths);

    // The Backup and Restore tab's exclude command: edits the exclusions of a backed-up
    // folder over the window and, on Done, sends the service the new list and a
    // synchronisation of each folder taken out of it. YES when the list was sent.
    static bool editExclusionsOfBackup(QWidget* window, const QString& folderPath, const QVariantList& excludedFolders,
                                       const QString& subscriptionId, const QStringList& localSharePaths);

private:
    std::unique_ptr<QDialog> m_window;
    QWidget* m_dummyExclusionView = nullptr;
    std::unique_ptr<KRExclusionViewController> m_exclusionViewController;
    bool m_runningAsSheet = false;
};
