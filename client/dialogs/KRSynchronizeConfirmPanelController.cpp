/*
 * Asks a two-button question and turns the user's choice into 1 or 0. The constructor lays out the
 * dialog and ties each button to a handler; runModal then blocks until a handler ends the dialog
 * with done(), and the code given there is the answer. The dialog lives as long as its controller,
 * so the controller must be kept until runModal has returned.
 */
#include "client/dialogs/KRSynchronizeConfirmPanelController.h"

#include "client/controls/ImageFactory.h"
#include "client/dialogs/KRDialogLayout.h"
#include "client/controls/KRDialogRun.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>

std::unique_ptr<KRSynchronizeConfirmPanelController> KRSynchronizeConfirmPanelController::controller()
{
    return std::make_unique<KRSynchronizeConfirmPanelController>();
}

KRSynchronizeConfirmPanelController::KRSynchronizeConfirmPanelController()
    : m_window(std::make_unique<QDialog>())
{
    m_window->setObjectName(QStringLiteral("KRSynchronizeConfirmPanel"));
    m_window->setWindowTitle(tr("KRSCConfirmTitle"));
    m_window->setAccessibleName(tr("KRSCConfirmTitle"));
    QPushButton* cancel = KRDialogLayout::button(tr("KRCancel"));
    QPushButton* synchronize = KRDialogLayout::button(tr("KRSCSynchronizeButton"));
    KRDialogLayout::layOut(m_window.get(), ImageFactory::getInstance()->genieImage(),
                           {KRDialogLayout::caption(tr("KRSCConfirmCaption"), tr("KRSCConfirmCaption")),
                            KRDialogLayout::text(tr("KRSCConfirmText"), tr("KRSCConfirmText"))},
                           {cancel, synchronize});
    m_window->setMinimumWidth(440);

    connect(synchronize, &QPushButton::clicked, this, &KRSynchronizeConfirmPanelController::onSyncronize);
    connect(cancel, &QPushButton::clicked, this, &KRSynchronizeConfirmPanelController::onCancel);
}

// Defined here because the header only forward-declares QDialog, and unique_ptr needs the complete
// type to delete it.
KRSynchronizeConfirmPanelController::~KRSynchronizeConfirmPanelController() = default;

int KRSynchronizeConfirmPanelController::runModal()
{
    // Closing the window rejects it: 0, as Cancel.
    return KRDialogRun::runModal(m_window.get(), KRDialogRun::OkOrCancel);
}

void KRSynchronizeConfirmPanelController::onSyncronize()
{
    // 1 is QDialog::Accepted, and 0 in onCancel is QDialog::Rejected, so Cancel and closing the
    // window cannot be told apart.
    m_window->done(1);
}

void KRSynchronizeConfirmPanelController::onCancel()
{
    m_window->done(0);
}
