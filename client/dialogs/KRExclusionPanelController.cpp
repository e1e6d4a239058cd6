/*
 * Wraps the exclusion list in a dialog and turns Done and Cancel into the results 1 and 0. The
 * list itself lives in the view controller, to which the setters and getter pass through. The two
 * static functions build on this: editRelpaths() runs a temporary editor as a sheet, and
 * editExclusionsOfBackup() converts the stored exclusions, lets the user edit them and forwards
 * the result to the service.
 */
#include "client/dialogs/KRExclusionPanelController.h"

#include "client/controls/KRDialogRun.h"
#include "client/dialogs/KRExclusionViewController.h"
#include "client/shell/KRServiceFailure.h"
#include "client/shell/ServiceAccessPoint.h"
#include "core/records/KRMonitoredFolder.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

std::unique_ptr<KRExclusionPanelController> KRExclusionPanelController::controller()
{
    return std::make_unique<KRExclusionPanelController>();
}

KRExclusionPanelController::KRExclusionPanelController()
    : m_window(std::make_unique<QDialog>()), m_exclusionViewController(KRExclusionViewController::controller())
{
    m_window->setObjectName(QStringLiteral("KRExclusionPanel"));
    m_window->setWindowTitle(tr("KREVTitle"));
    m_window->setAccessibleName(tr("KREVTitle"));
    m_dummyExclusionView = new QWidget;
    auto* placeholder = new QVBoxLayout(m_dummyExclusionView);
    placeholder->setContentsMargins(0, 0, 0, 0);
    // Placing the view here gives it a parent, so the dialog deletes it and the view controller's
    // destructor leaves it alone. That matters because the view controller, declared after the
    // dialog, is destroyed first.
    placeholder->addWidget(m_exclusionViewController->exclusionView());
    auto* cancel = new QPushButton(tr("KRCancel"));
    cancel->setAccessibleName(tr("KRCancel"));
    auto* done = new QPushButton(tr("KREVDone"));
    done->setAccessibleName(tr("KREVDone"));
    done->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(done);
    auto* layout = new QVBoxLayout(m_window.get());
    layout->addWidget(m_dummyExclusionView, 1);
    layout->addLayout(buttons);
    m_window->resize(480, 360);
    connect(done, &QPushButton::clicked, this, &KRExclusionPanelController::onDone);
    connect(cancel, &QPushButton::clicked, this, &KRExclusionPanelController::onCancel);
    // While the dialog is hidden, changes need no new column width, because both run methods size
    // the table before opening.
    connect(m_exclusionViewController.get(), &KRExclusionViewController::rowsChanged, this, [this] {
        if (m_window->isVisible())
            m_exclusionViewController->resizeTable();
    });
}

KRExclusionPanelController::~KRExclusionPanelController() = default;

void KRExclusionPanelController::setExclusionMessage(const QString& message)
{
    m_exclusionViewController->setExclusionMessage(message);
}

void KRExclusionPanelController::setLocalSharePaths(const QStringList& paths)
{
    m_exclusionViewController->setLocalSharePaths(paths);
}

void KRExclusionPanelController::setExcludedRelpaths(const QStringList& relpaths, const QString& basePath)
{
    m_exclusionViewController->setExcludedRelpaths(relpaths, basePath);
}

QStringList KRExclusionPanelController::excludedRelpaths() const
{
    return m_exclusionViewController->excludedRelpaths();
}

int KRExclusionPanelController::runSheetModalForWindow(QWidget* parent)
{
    m_runningAsSheet = true;
    // The copy must be taken before the sheet opens, since the user's edits go straight into the
    // list. With A listed, removing it and pressing Cancel gives code 0 and A is put back.
    const QStringList before = excludedRelpaths();
    m_exclusionViewController->resizeTable();
    m_exclusionViewController->selectFirstRow();
    const int code = KRDialogRun::runSheet(m_window.get(), parent, KRDialogRun::OkOrCancel);
    // This overload keeps the base path and replaces the rows alone.
    if (code == 0)
        m_exclusionViewController->setExcludedRelpaths(before);
    return code;
}

// Takes no copy of the list, so edits remain after Cancel; the return value tells the caller
// whether to use them.
int KRExclusionPanelController::runModal()
{
    m_runningAsSheet = false;
    m_exclusionViewController->resizeTable();
    return KRDialogRun::runModal(m_window.get(), KRDialogRun::OkOrCancel);
}

void KRExclusionPanelController::onDone()
{
    m_window->done(1);
}

void KRExclusionPanelController::onCancel()
{
    m_window->done(0);
}

std::optional<QStringList> KRExclusionPanelController::editRelpaths(QWidget* window, const QString& message,
                                                                  const QStringList& relpaths,
                                                                  const QString& basePath,
                                                                  const QStringList& localSharePaths)
{
    std::unique_ptr<KRExclusionPanelController> editor = controller();
    editor->setExclusionMessage(message);
    editor->setExcludedRelpaths(relpaths, basePath);
    editor->setLocalSharePaths(localSharePaths);
    // Cancel gives nullopt, which differs from an empty list: that one means Done with no folder
    // excluded any more. The editor lasts for this call, so the result is returned as a copy.
    if (editor->runSheetModalForWindow(window) != 1)
        return std::nullopt;
    return editor->excludedRelpaths();
}

bool KRExclusionPanelController::editExclusionsOfBackup(QWidget* window, const QString& folderPath,
                                                        const QVariantList& excludedFolders,
                                                        const QString& subscriptionId,
                                                        const QStringList& localSharePaths)
{
    // The exclusions as they were, in the same relative form the editor returns, so that the two
    // lists can be compared below.
    const QStringList before = excludedDictionaryArrayToRelpathsArray(excludedFolders);
    const std::optional<QStringList> edited =
        editRelpaths(window, tr("KREVExclusionMessage"), before, folderPath, localSharePaths);
    // After Cancel the service is not contacted at all.
    if (!edited)
        return false;
    const QStringList& after = *edited;
    return KRServiceFailure::guard([&] {
        ServiceAccessPoint* service = ServiceAccessPoint::getInstance();
        // The whole new list goes first, so the service knows the new exclusions before it is
        // asked to synchronise. With A and B before and B and C after, it receives B and C and
        // then a synchronisation of A; C, newly excluded, needs none.
        service->forward(&KRConnectionProtocol::modifyExcludedFolders, excludedRelpathsArrayToDictionaryArray(after),
                         subscriptionId);
        // What is no longer left out is backed up from now on.
        for (const QString& relpath : before)
            if (!after.contains(relpath))
                service->forward(&KRConnectionProtocol::forceSynchronization, subscriptionId, relpath, true, false);
    });
    return true;
}
