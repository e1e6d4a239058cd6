#pragma once

#include "core/records/KRMonitoredFolder.h"

#include <QList>
#include <QPoint>
#include <QPointer>

class KRConfirmationPanelController;

// Opens one confirmation panel per folder about to become a backup, side by side when they
// all fit on the screen and cascading them otherwise, and
// sends each confirmed folder to the service with a Windows-legal name, its volume's facts
// and the console user as its owner. One instance for the client's life; main thread only.
class KRConfirmationPanelManager {
public:
    static KRConfirmationPanelManager* confirmationPanelManager();

    void addMonitoredFolders(const QList<KRMonitoredFolder>& folders);
    void addMonitoredFolder(const KRMonitoredFolder& folder);
    void controllerIsRequestingBackup(KRConfirmationPanelController* controller);
    void controllerIsRequestingCancel(KRConfirmationPanelController* controller);
    QPoint computeOffsetPoint() const;
    const QList<KRConfirmationPanelController*>& openControllers() const { return m_confirmationControllers; }

    // The name cut from its end until its Windows-legal form has at most 255 characters,
    // in that form.
    static QString windowsLegalBackupName(const QString& name);

private:
    KRConfirmationPanelManager() = default;
    bool takeController(KRConfirmationPanelController* controller);
    // Panels open together (the setup's folders) in rows centred on the screen when they all
    // fit: cascaded 20 points apart, each would hide the one before it almost whole.
    void layOutSideBySide() const;

    QList<KRConfirmationPanelController*> m_confirmationControllers;
};
