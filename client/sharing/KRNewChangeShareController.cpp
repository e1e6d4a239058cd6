/*
 * Asks in a small dialog how to share, then creates a sharing panel, passes it the lists and
 * records stored here and runs it in the chosen mode. Only a panel that ends with 1 ends this
 * dialog too; its share and parent id are copied back first. The dialog runs either modally,
 * returning its code, or as a sheet that reports the code to a callback, so the data for the panel
 * has to be set before the user continues.
 */
#include "client/sharing/KRNewChangeShareController.h"

#include "client/controls/KRDialogRun.h"
#include "client/sharing/KRSharingPanelController.h"

#include <QButtonGroup>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

KRNewChangeShareController* KRNewChangeShareController::controller(QObject* parent, AddressBook* addressBook)
{
    auto* controller = new KRNewChangeShareController(parent, addressBook);
    controller->buildWindow();
    return controller;
}

KRNewChangeShareController::KRNewChangeShareController(QObject* parent, AddressBook* addressBook)
    : QObject(parent), m_addressBook(addressBook)
{
}

KRNewChangeShareController::~KRNewChangeShareController()
{
    delete m_window;
}

void KRNewChangeShareController::buildWindow()
{
    m_window = new QDialog;
    auto* layout = new QVBoxLayout(m_window);
    m_titleTextField = new QLabel;
    m_titleTextField->setWordWrap(true);
    layout->addWidget(m_titleTextField);
    m_shareMatrix = new QButtonGroup(this);
    auto* web = new QRadioButton(tr("KRNCSCShareViaWeb"));
    web->setAccessibleName(tr("KRNCSCShareViaWeb"));
    auto* local = new QRadioButton(tr("KRNCSCShareViaNetwork"));
    local->setAccessibleName(tr("KRNCSCShareViaNetwork"));
    m_shareMatrix->addButton(web, 0);
    // onShare compares the checked id with 1 to choose the local network, so these ids must stay
    // in step with it.
    m_shareMatrix->addButton(local, 1);
    // A choice is made from the start, so Continue can be pressed at once.
    web->setChecked(true);
    connect(m_shareMatrix, &QButtonGroup::idClicked, this, &KRNewChangeShareController::onShareMatrix);
    auto* choices = new QVBoxLayout;
    choices->setContentsMargins(18, 0, 0, 0);
    choices->addWidget(web);
    choices->addWidget(local);
    layout->addLayout(choices);
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(tr("KRCancel"));
    cancel->setAccessibleName(tr("KRCancel"));
    auto* share = new QPushButton(tr("KRNCSCContinue"));
    share->setAccessibleName(tr("KRNCSCContinue"));
    share->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &KRNewChangeShareController::onCancel);
    connect(share, &QPushButton::clicked, this, &KRNewChangeShareController::onShare);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(share);
    layout->addLayout(buttons);
    m_window->resize(360, 160);
}

// The texts depend on m_newShare, which has to be set before this is called.
void KRNewChangeShareController::prepare()
{
    m_titleTextField->setText(m_newShare ? tr("KRNCSCSelectCreate") : tr("KRNCSCSelectChange"));
    const QString title = m_newShare ? tr("KRNCSCNewShare") : tr("KRNCSCChangeShare");
    m_window->setWindowTitle(title);
    m_window->setAccessibleName(title);
}

int KRNewChangeShareController::runModalForNewShare(bool newShare, const std::optional<ShareInfo>& share)
{
    m_newShare = newShare;
    m_share = share;
    prepare();
    return KRDialogRun::runModal(m_window);
}

// It takes no mode of its own: m_newShare stays true as at first, or as the last
// runModalForNewShare left it. It returns at once, and the code arrives through didEnd.
void KRNewChangeShareController::beginSheetModalForWindow(QWidget* window, std::function<void(int)> didEnd)
{
    prepare();
    m_sheetDidEnd = std::move(didEnd);
    // Without the window flags setParent would turn the dialog into a child widget inside that
    // window.
    m_window->setParent(window, Qt::Sheet | Qt::Dialog);
    m_window->setWindowModality(Qt::WindowModal);
    m_window->open();
}

void KRNewChangeShareController::endWith(int code)
{
    m_window->done(code);
    // The callback is taken out before it is called, so it runs once and may itself begin a new
    // sheet.
    if (m_sheetDidEnd)
        std::exchange(m_sheetDidEnd, nullptr)(code);
}

void KRNewChangeShareController::onShare()
{
    // The panel has no parent and belongs to this method, so it is destroyed on each way out.
    std::unique_ptr<KRSharingPanelController> panel(KRSharingPanelController::controller(nullptr, m_addressBook));
    panel->setShares(m_allShares);
    panel->setMonitors(m_allMonitors);
    panel->setLocalUsers(m_allUsers);
    panel->setClients(m_allClients);
    panel->setLocalUser(m_localUser);
    panel->setLocalClient(m_localClient);
    panel->setWebUser(m_webUser);
    // Called before the run below, which blocks until the panel ends.
    if (m_panelStarted)
        m_panelStarted(panel.get());
    if (panel->runModalForNewShare(m_newShare, m_shareMatrix->checkedId() == 1, m_share) != 1)
        return;
    // Copied while the panel still exists, and before endWith, so that the callback can already
    // read them.
    m_share = panel->getShare();
    m_parentShareId = panel->getParentShareId();
    endWith(1);
}

void KRNewChangeShareController::onCancel()
{
    endWith(0);
}
