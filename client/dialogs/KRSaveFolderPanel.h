#pragma once

#include "client/dialogs/KRSaveAsAlertHelper.h"

#include <QFileDialog>
#include <QList>
#include <QVariantMap>

// Keys of the restore's facts that the caller gives the folder panel and reads back; the
// share is held as codableVariant(ShareInfo).
inline const QString kSelectedPanelFlag = QStringLiteral("selectedPanel");
inline const QString kShareInfoFlag = QStringLiteral("shareInfo");
inline const QString kLocalPathOfShareFlag = QStringLiteral("localPathOfShare");
inline const QString kFilesSelectedFlag = QStringLiteral("filesSelected");
inline const QString kFoldersSelectedFlag = QStringLiteral("foldersSelected");
inline const QString kTargetConflictTypeFlag = QStringLiteral("targetConflictType");

// The panel that chooses the folder a whole backup or share, one folder or several items
// are restored into. Confirming checks the folder first; a refusal is an alert and the
// panel stays open for another choice.
class KRSaveFolderPanel : public QFileDialog {
    Q_OBJECT
public:
    // One details-panel item to be restored, as far as the checks need it.
    struct SelectedItem {
        QString path; // within the share, Windows-legal form
        quint32 size = 0; // kilobytes
        bool isFolder = false;
        bool isDeleted = false;
        bool isVersion = false; // a version row
    };

    static KRSaveFolderPanel* savePanel(QWidget* parent = nullptr);
    explicit KRSaveFolderPanel(QWidget* parent = nullptr);

    void setSelectedNodes(const QList<SelectedItem>& nodes) { m_selectedNodes = nodes; }
    QList<SelectedItem> selectedNodes() const { return m_selectedNodes; }
    void setSize(quint64 kilobytes) { m_size = kilobytes; }
    quint64 size() const { return m_size; }
    void setSavePanelFlags(const QVariantMap& flags) { m_savePanelFlags = flags; }
    QVariantMap savePanelFlags() const { return m_savePanelFlags; }
    qint32 targetConflictType() const { return m_savePanelFlags.value(kTargetConflictTypeFlag).toInt(); }

    // The title of restoring a whole computer, which the names alert follows.
    static QString restoreComputerTitle();

    // Checks a chosen folder as confirming does, without showing the refusal: fills the
    // size and the conflict type.
    KRSaveAsAlertHelper::Refusal checkDestination(const QString& chosen);
    // Confirming: the chosen folder's check, then its alert or the panel's acceptance.
    bool ok();

public slots:
    void accept() override;

private:
    QList<SelectedItem> m_selectedNodes;
    quint64 m_size = 0;
    QVariantMap m_savePanelFlags;
};
