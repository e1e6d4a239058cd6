#pragma once

#include <QFileDialog>
#include <QPointer>

class QAbstractButton;
class QSettings;

// The folder chooser embedded in the Add Folder panel: Qt's own file dialog shown inside
// the panel's tab, choosing one folder, listing no application and no package, with the
// user's view mode and sidebar places kept in the client's settings between runs.
class KROpenPanel : public QFileDialog {
    Q_OBJECT
public:
    // The client's settings: the list mode (1 icons, 2 list, 3 columns, as 4 minus the
    // mode key's number) and the sidebar's places.
    static inline const QString kListModeKey = QStringLiteral("NSNavPanelFileListModeForOpenMode2");
    static inline const QString kSidebarKey = QStringLiteral("NSNavPanelSidebarKeyForOpen");

    explicit KROpenPanel(QWidget* parent = nullptr);

    // Who receives the panel's OK and Cancel (not owned).
    void setTarget(QObject* target) { m_target = target; }
    QAbstractButton* getOkButton() const;
    QAbstractButton* getNewFolderButton() const;
    QAbstractButton* getCancelButton() const;
    // The paths the user chose: the selected folder, else the folder shown.
    QStringList chosenPaths() const;

    // The view mode and sidebar places as the user left them.
    void expandTrackableOutlineView();
    void saveNewTrackableOutlineView();

    void accept() override;
    void reject() override;

private:
    static QSettings settings();
    QPointer<QObject> m_target;
};
