#pragma once

#include "client/dialogs/KRSynchronizePanelAlertHelper.h"

#include <QFileDialog>
#include <QVariantList>

// The panel that chooses the folder in which a share's synchronised folder is made.
// Confirming checks that folder; a refusal is an alert and the panel stays open.
class KRSynchronizePanel : public QFileDialog {
    Q_OBJECT
public:
    static KRSynchronizePanel* synchronizePanel(QWidget* parent = nullptr);
    explicit KRSynchronizePanel(QWidget* parent = nullptr);

    void setShareSize(qint32 kilobytes) { m_shareSize = kilobytes; }
    qint32 shareSize() const { return m_shareSize; }
    void setShareName(const QString& name) { m_shareName = name; }
    QString shareName() const { return m_shareName; }
    // This computer's subscriptions (SubscriptionInfo records).
    void setSubscriptions(const QVariantList& subscriptions) { m_subscriptions = subscriptions; }
    QVariantList subscriptions() const { return m_subscriptions; }

    // The folder synchronisation will make: the chosen folder with the share's name.
    QString synchronizationFilename() const;
    QString synchronizationFilename(const QString& chosenFolder) const;

    // The check of the folder to be made, without showing its alert; the dot-name question
    // (DotFolder) comes back unless the dot name was accepted.
    KRSynchronizePanelAlertHelper::Refusal checkFile(const QString& path, bool dotNameAccepted) const;
    // The check with its alerts and the dot-name question: YES when the panel may confirm.
    bool isValidFile(const QString& path) const;

public slots:
    void accept() override;

private:
    qint32 m_shareSize = 0;
    QString m_shareName;
    QVariantList m_subscriptions;
};
