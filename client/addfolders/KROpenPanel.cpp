/*
 * Sets up Qt's file dialog as an embeddable folder chooser and replaces its buttons with hooks for
 * an outside target. A proxy model filters applications and packages out of the listing. View mode
 * and sidebar places pass through the settings file: one method applies them, the other writes
 * them back. Accepting or rejecting goes to the target first and falls back to the dialog's own
 * handling.
 */
#include "client/addfolders/KROpenPanel.h"

#include "client/addfolders/KRDiskValidator.h"
#include "platform/Paths.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QSettings>
#include <QSortFilterProxyModel>
#include <QToolButton>
#include <QUrl>

namespace {

// Hides applications and packages: they are items, never folders to back up.
class KRFolderOnlyProxy : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        // With any other source model there is no file path to judge, so the row stays visible.
        if (!files)
            return true;
        const QString path = files->filePath(files->index(row, 0, parent));
        return !KRDiskValidator::getInstance()->isApplication(path) && !KRDiskValidator::isPackage(path);
    }
};

}

KROpenPanel::KROpenPanel(QWidget* parent) : QFileDialog(parent)
{
    // A dialog is a top-level window even with a parent; the plain widget flag lets it sit inside
    // a tab.
    setWindowFlags(Qt::Widget);
    // The proxy model and the child lookups in this class need Qt's own widgets, which a native
    // dialog does not provide. A chosen symbolic link is kept as the link.
    setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    setFileMode(QFileDialog::Directory);
    setAcceptMode(QFileDialog::AcceptOpen);
    setProxyModel(new KRFolderOnlyProxy(this));
    setDirectory(Paths::location(Paths::HomeFolder));
    // The panel's own buttons stand in for the chooser's.
    if (auto* buttons = findChild<QDialogButtonBox*>())
        buttons->hide();
}

QAbstractButton* KROpenPanel::getOkButton() const
{
    auto* buttons = findChild<QDialogButtonBox*>();
    return buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
}

QAbstractButton* KROpenPanel::getCancelButton() const
{
    auto* buttons = findChild<QDialogButtonBox*>();
    return buttons ? buttons->button(QDialogButtonBox::Cancel) : nullptr;
}

QAbstractButton* KROpenPanel::getNewFolderButton() const
{
    return findChild<QToolButton*>(QStringLiteral("newFolderButton"));
}

QStringList KROpenPanel::chosenPaths() const
{
    QStringList paths = selectedFiles();
    if (paths.isEmpty())
        paths.append(directory().absolutePath());
    return paths;
}

QSettings KROpenPanel::settings()
{
    return QSettings(Paths::userDefaultsFile(QCoreApplication::applicationName()), QSettings::IniFormat);
}

void KROpenPanel::expandTrackableOutlineView()
{
    QSettings defaults = settings();
    if (!defaults.contains(kListModeKey))
        defaults.setValue(kListModeKey, 3);
    // The default 3 gives mode 1, shown as List; a stored 2 gives mode 2, shown as Detail; a
    // stored 1 gives mode 3, also shown as List.
    const int mode = 4 - defaults.value(kListModeKey).toInt();
    setViewMode(mode == 2 ? QFileDialog::Detail : QFileDialog::List);
    if (!defaults.contains(kSidebarKey))
        defaults.setValue(kSidebarKey, QStringList());
    QList<QUrl> places;
    for (const QString& place : defaults.value(kSidebarKey).toStringList())
        places.append(QUrl(place));
    if (!places.isEmpty())
        setSidebarUrls(places);
    defaults.sync();
}

void KROpenPanel::saveNewTrackableOutlineView()
{
    QSettings defaults = settings();
    defaults.setValue(kListModeKey, 4 - (viewMode() == QFileDialog::Detail ? 2 : 1));
    QStringList places;
    for (const QUrl& place : sidebarUrls())
        places.append(place.toString());
    defaults.setValue(kSidebarKey, places);
    defaults.sync();
}

void KROpenPanel::accept()
{
    // invokeMethod returns false when the target has no invokable "ok", and the QPointer is null
    // once the target is destroyed; both cases reach the dialog's own accept.
    if (m_target && QMetaObject::invokeMethod(m_target, "ok"))
        return;
    QFileDialog::accept();
}

void KROpenPanel::reject()
{
    if (m_target && QMetaObject::invokeMethod(m_target, "cancel"))
        return;
    QFileDialog::reject();
}
