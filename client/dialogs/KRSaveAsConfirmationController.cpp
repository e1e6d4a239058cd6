/*
 * Builds the dialog that asks about an existing item and turns the pressed button into a signed
 * number. The constructor lays out the widgets and connects them to the handlers, and runModal
 * then shows the window until a handler ends it with done. The check box only records its state;
 * the two answer handlers read it when pressed to choose between one item and all.
 */
#include "client/dialogs/KRSaveAsConfirmationController.h"

#include "client/controls/ImageFactory.h"
#include "client/dialogs/KRDialogLayout.h"
#include "client/controls/KRDialogRun.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

std::unique_ptr<KRSaveAsConfirmationController> KRSaveAsConfirmationController::controllerWithTitle(
    const QString& title, const QString& applyLabel, const QString& dontApplyLabel, const QString& message)
{
    return std::make_unique<KRSaveAsConfirmationController>(title, applyLabel, dontApplyLabel, message);
}

KRSaveAsConfirmationController::KRSaveAsConfirmationController(const QString& title, const QString& applyLabel,
                                                               const QString& dontApplyLabel, const QString& message)
    : m_window(std::make_unique<QDialog>())
{
    m_window->setObjectName(QStringLiteral("KRSaveAsConfirmationPanel"));
    m_window->setWindowTitle(title);
    m_window->setAccessibleName(title);

    m_messageCaption = KRDialogLayout::caption(title, tr("KRSFPConfirmationCaption"));
    m_messageContainer = KRDialogLayout::text(message, tr("KRSFPConfirmationMessage"));
    m_applyToAll = new QCheckBox(tr("KRSFPApplyToAll"));
    m_applyToAll->setAccessibleName(tr("KRSFPApplyToAll"));
    m_stopButton = KRDialogLayout::button(tr("KRSFPStop"));
    m_dontApplyButton = KRDialogLayout::button(dontApplyLabel);
    m_applyButton = KRDialogLayout::button(applyLabel);
    KRDialogLayout::layOut(m_window.get(), ImageFactory::getInstance()->genieImage(),
                           {m_messageCaption, m_messageContainer, m_applyToAll}, {m_dontApplyButton, m_applyButton},
                           m_stopButton);
    m_window->setMinimumWidth(460);

    connect(m_applyButton, &QPushButton::clicked, this, &KRSaveAsConfirmationController::onApply);
    connect(m_dontApplyButton, &QPushButton::clicked, this, &KRSaveAsConfirmationController::onDontApply);
    connect(m_stopButton, &QPushButton::clicked, this, &KRSaveAsConfirmationController::onStop);
    connect(m_applyToAll, &QCheckBox::toggled, this, &KRSaveAsConfirmationController::onApplyToAll);
}

// Defined here because unique_ptr needs the complete QDialog to delete it, and the header only
// declares the class.
KRSaveAsConfirmationController::~KRSaveAsConfirmationController() = default;

int KRSaveAsConfirmationController::runModal()
{
    // Closing the window stops the restore, as Stop does.
    return KRDialogRun::runModal(m_window.get());
}

// The sign carries the answer and the magnitude its reach: Apply gives 2 with the box ticked and 1
// without.
void KRSaveAsConfirmationController::onApply()
{
    m_window->done(m_appliesToAllState == 1 ? 2 : 1);
}

void KRSaveAsConfirmationController::onDontApply()
{
    m_window->done(m_appliesToAllState == 1 ? -2 : -1);
}

// The check box plays no part here. 0 equals QDialog::Rejected, so a dialog rejected with Escape
// reads as a stop too.
void KRSaveAsConfirmationController::onStop()
{
    m_window->done(0);
}

// Runs on each toggle, so unticking the box before answering brings back the single answer.
void KRSaveAsConfirmationController::onApplyToAll(bool on)
{
    m_appliesToAllState = on ? 1 : 0;
}
