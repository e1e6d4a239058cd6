/*
 * Builds a modal dialog with a message and two buttons and turns the button pressed into the
 * dialog's result code, which runModal hands back to the caller once the dialog has ended.
 */
#include "client/discovery/KRUpgradePanelController.h"

#include "client/controls/KRDialogRun.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

std::unique_ptr<KRUpgradePanelController> KRUpgradePanelController::controller()
{
    // The constructor is private, which std::make_unique could not reach, hence the plain new.
    return std::unique_ptr<KRUpgradePanelController>(new KRUpgradePanelController);
}

KRUpgradePanelController::KRUpgradePanelController()
{
    // The dialog has no parent, so no other widget deletes it; the destructor must.
    m_window = new QDialog;
    m_window->setWindowTitle(tr("KRUpgradePanelTitle"));
    m_window->setAccessibleName(QStringLiteral("Upgrade panel"));
    auto* layout = new QVBoxLayout(m_window);
    m_textOne = new QLabel(m_window);
    // Markup in the message is shown as typed, not rendered.
    m_textOne->setTextFormat(Qt::PlainText);
    m_textOne->setWordWrap(true);
    m_textOne->setMinimumWidth(360);
    m_textOne->setAccessibleName(QStringLiteral("Upgrade message"));
    layout->addWidget(m_textOne);
    auto* buttons = new QHBoxLayout;
    auto* remind = new QPushButton(tr("KRUpgradePanelRemindLater"), m_window);
    remind->setAccessibleName(QStringLiteral("Remind later"));
    auto* upgrade = new QPushButton(tr("KRUpgradePanelUpgrade"), m_window);
    upgrade->setAccessibleName(QStringLiteral("Upgrade"));
    // Return in the dialog presses Upgrade.
    upgrade->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(remind);
    buttons->addWidget(upgrade);
    layout->addLayout(buttons);
    connect(upgrade, &QPushButton::clicked, this, &KRUpgradePanelController::onUpgrade);
    connect(remind, &QPushButton::clicked, this, &KRUpgradePanelController::onRemindLater);
}

KRUpgradePanelController::~KRUpgradePanelController()
{
    // The label, the buttons and the layouts belong to the dialog and go with it.
    delete m_window;
}

void KRUpgradePanelController::setTextOne(const QString& text)
{
    m_textOne->setText(text);
}

int KRUpgradePanelController::runModal()
{
    // The close box rejects the dialog: code 0, as Remind later.
    return KRDialogRun::runModal(m_window, KRDialogRun::OkOrCancel);
}

void KRUpgradePanelController::onUpgrade()
{
    m_window->done(1);
}

void KRUpgradePanelController::onRemindLater()
{
    m_window->done(0);
}
