/*
 * Runs a small modal dialog whose two buttons decide its result. Cancel ends it with 0, while
 * Choose opens a file dialog on top and hands the outcome to openPanelDidEnd(), which stores the
 * path and ends the chooser with 1. Dismissing the file dialog returns the user to the chooser, so
 * Choose can be tried again.
 */
#include "client/dialogs/KRChooseApplicationController.h"

#include "client/controls/ImageFactory.h"
#include "client/dialogs/KRDialogLayout.h"
#include "client/controls/KRDialogRun.h"

#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>

std::unique_ptr<KRChooseApplicationController> KRChooseApplicationController::controller()
{
    return std::make_unique<KRChooseApplicationController>();
}

KRChooseApplicationController::KRChooseApplicationController()
    : m_panelWindow(std::make_unique<QDialog>())
{
    m_panelWindow->setObjectName(QStringLiteral("KRChooseApplicationPanel"));
    m_panelWindow->setWindowTitle(tr("KRCAPTitle"));
    m_panelWindow->setAccessibleName(tr("KRCAPTitle"));
    // Empty until setChooseAppMessage() fills it; the accessible name stays the same whatever the
    // text. The layout hands the label to the dialog, which deletes it.
    m_panelMessage = KRDialogLayout::text(QString(), tr("KRCAPMessage"));
    QPushButton* cancel = KRDialogLayout::button(tr("KRCancel"));
    QPushButton* choose = KRDialogLayout::button(tr("KRCAPChoose"));
    // Choose is last in the list and so becomes the default button.
    KRDialogLayout::layOut(m_panelWindow.get(), ImageFactory::getInstance()->genieImage(),
                           {KRDialogLayout::caption(tr("KRCAPCaption"), tr("KRCAPCaption")), m_panelMessage},
                           {cancel, choose});
    m_panelWindow->setMinimumWidth(420);
    connect(cancel, &QPushButton::clicked, this, &KRChooseApplicationController::onCancel);
    connect(choose, &QPushButton::clicked, this, &KRChooseApplicationController::onChoose);
}

KRChooseApplicationController::~KRChooseApplicationController() = default;

void KRChooseApplicationController::setChooseAppMessage(const QString& message)
{
    m_panelMessage->setText(message);
}

QString KRChooseApplicationController::applicationsFolder()
{
    // Qt lists the user's own folder before the shared ones, so the last entry is the most
    // general: /usr/share/applications rather than ~/.local/share/applications, for example.
    const QStringList folders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    return folders.isEmpty() ? QStringLiteral("/usr/share/applications") : folders.last();
}

int KRChooseApplicationController::runModal()
{
    return KRDialogRun::runModal(m_panelWindow.get(), KRDialogRun::OkOrCancel);
}

void KRChooseApplicationController::onCancel()
{
    m_panelWindow->done(0);
}

void KRChooseApplicationController::onChoose()
{
    QFileDialog panel(m_panelWindow.get(), QString(), applicationsFolder(), tr("KRCAPApplications") + QStringLiteral(" (*.desktop)"));
    panel.setOption(QFileDialog::DontUseNativeDialog);
    panel.setFileMode(QFileDialog::ExistingFile);
    panel.setWindowModality(Qt::WindowModal);
    const int code = panel.exec();
    openPanelDidEnd(code, panel.selectedFiles());
}

void KRChooseApplicationController::openPanelDidEnd(int returnCode, const QStringList& paths)
{
    // An accepted panel without a path counts as cancelled, so result 1 comes with a path.
    if (returnCode != QDialog::Accepted || paths.isEmpty())
        return;
    // Stored before done(), so the path is there when runModal() returns.
    m_associatedApplication = paths.first();
    m_panelWindow->done(1);
}
