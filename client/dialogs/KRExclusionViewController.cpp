/*
 * Keeps the list of excluded folders, relative to a base folder, and shows it in a table with Add
 * and Remove buttons. m_excludedFolders is the list that counts; the table's model is rebuilt from
 * it in the same order by reloadModel(), so a table row number is also an index into the list.
 * Adding goes through a filtered folder panel and then addChosenFolders(), which keeps new entries
 * from overlapping the listed ones. Each rebuild emits rowsChanged(), on which the owner can
 * adjust the column.
 */
#include "client/dialogs/KRExclusionViewController.h"

#include "client/controls/ImageFactory.h"
#include "client/controls/KRAlertPanel.h"
#include "client/controls/KRFontWell.h"
#include "client/dialogs/KRDialogsImages.h"
#include "client/dialogs/KRExclusionOpenPanel.h"
#include "client/shell/KRLocalizedFormat.h"
#include "core/util/NSCatFileManager.h"
#include "core/util/NSCatString.h"

#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Stored with the header as a fixed identifier, since the visible title is translated.
const QString kPathColumn = QStringLiteral("Path");

// Takes the desktop's icon for the folder, or the bundled one when there is none, and reduces it
// to 16 by 16 for the row.
QIcon folderIcon(const QString& path)
{
    QIcon icon = QFileIconProvider().icon(QFileInfo(path));
    if (icon.isNull())
        icon = QIcon(QPixmap::fromImage(KRDialogsImages::image(QStringLiteral("folder_16_16.tif"))));
    return QIcon(icon.pixmap(16, 16));
}

// Adds a slash unless the base already ends in one: "/data" and "Docs" give "/data/Docs", while
// "/" and "etc" give "/etc".
QString joined(const QString& base, const QString& relpath)
{
    return base.endsWith(QLatin1Char('/')) ? base + relpath : base + QLatin1Char('/') + relpath;
}

}

std::unique_ptr<KRExclusionViewController> KRExclusionViewController::controller()
{
    return std::make_unique<KRExclusionViewController>();
}

KRExclusionViewController::KRExclusionViewController()
    : m_exclusionView(new QWidget)
{
    m_exclusionView->setObjectName(QStringLiteral("KRExclusionView"));
    m_exclusionMessage = new QLabel;
    m_exclusionMessage->setWordWrap(true);
    m_exclusionMessage->setTextFormat(Qt::PlainText);
    m_exclusionMessage->setAccessibleName(tr("KREVMessage"));
    m_model = new QStandardItemModel(0, 1, this);
    auto* header = new QStandardItem(tr("KREVPathColumn"));
    header->setData(kPathColumn, Qt::UserRole);
    m_model->setHorizontalHeaderItem(0, header);
    m_tableView = new QTableView;
    m_tableView->setModel(m_model);
    m_tableView->setAccessibleName(tr("KREVExcludedFolders"));
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableView->verticalHeader()->hide();
    // The user cannot drag the column; its width is set in code by resizeTable().
    m_tableView->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_tableView->setColumnWidth(0, 440);
    // Read back as the least width resizeTable() will use.
    m_columnDefaultWidth = m_tableView->columnWidth(0);
    m_addButton = new QPushButton(tr("KREVAdd"));
    m_addButton->setAccessibleName(tr("KREVAdd"));
    m_removeButton = new QPushButton(tr("KREVRemove"));
    m_removeButton->setAccessibleName(tr("KREVRemove"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_addButton);
    buttons->addWidget(m_removeButton);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(m_exclusionView);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_exclusionMessage);
    layout->addWidget(m_tableView, 1);
    layout->addLayout(buttons);

    connect(m_addButton, &QPushButton::clicked, this, &KRExclusionViewController::onAdd);
    connect(m_removeButton, &QPushButton::clicked, this, &KRExclusionViewController::onRemove);
}

KRExclusionViewController::~KRExclusionViewController()
{
    // The view belongs to whoever placed it in a window; a view never placed is ours.
    if (m_exclusionView && !m_exclusionView->parent())
        delete m_exclusionView;
}

void KRExclusionViewController::setExclusionMessage(const QString& message)
{
    m_exclusionMessage->setText(message);
}

void KRExclusionViewController::setExcludedRelpaths(const QStringList& relpaths, const QString& basePath)
{
    // Set first, because the other overload joins each row to the base path to look for the folder
    // on disk.
    m_basePath = basePath;
    setExcludedRelpaths(relpaths);
}

// Takes the list as given, without removing duplicates or nested folders. A folder missing on disk
// stays listed and gets the deleted icon, so its exclusion is not lost.
void KRExclusionViewController::setExcludedRelpaths(const QStringList& relpaths)
{
    m_excludedFolders.clear();
    for (const QString& relpath : relpaths) {
        const QString path = joined(m_basePath, relpath);
        addRow(relpath, NSCatFileManager::folderExistsAtPath(path)
                            ? folderIcon(path)
                            : QIcon(QPixmap::fromImage(KRDialogsImages::image(QStringLiteral("folder_16_16_deleted.tif")))));
    }
    reloadModel();
}

QStringList KRExclusionViewController::excludedRelpaths() const
{
    QStringList relpaths;
    for (const KRExcludedFolder& row : m_excludedFolders)
        relpaths.append(row.path());
    return relpaths;
}

// Changes the list alone; the caller must call reloadModel() afterwards, once for all the rows it
// adds.
void KRExclusionViewController::addRow(const QString& relpath, const QIcon& icon)
{
    KRExcludedFolder row = KRExcludedFolder::excludedFolder();
    row.setPath(relpath);
    row.setIcon(icon);
    m_excludedFolders.append(row);
}

void KRExclusionViewController::reloadModel()
{
    // Removing all the rows also drops the table's selection.
    m_model->removeRows(0, m_model->rowCount());
    for (const KRExcludedFolder& row : m_excludedFolders) {
        auto* item = new QStandardItem(row.icon(), row.path());
        item->setData(row.path(), Qt::AccessibleTextRole);
        m_model->appendRow(item);
    }
    emit rowsChanged();
}

void KRExclusionViewController::onAdd()
{
    // Without the backed-up folder there is nothing to choose from, so the user gets a warning and
    // the list stays as it is.
    if (!NSCatFileManager::folderExistsAtPath(m_basePath)) {
        RunAlertPanel(tr("KREVDeletedRootExclusionCaption"), tr("KREVDeletedRootExclusionMessage"), tr("KROk"),
                      QString(), QString(), ImageFactory::getInstance()->imageFromBundle(QStringLiteral("AlertWarning_64_64.tif")));
        return;
    }
    std::unique_ptr<KRExclusionOpenPanel> panel(
        KRExclusionOpenPanel::exclusionPanelWithBasePath(m_basePath, excludedRelpaths()));
    // Capturing this is sound because the panel is destroyed before this method returns.
    panel->setFilter([this](const QString& path) { return shouldShowFilename(path); });
    if (panel->exec() != QDialog::Accepted)
        return;
    addChosenFolders(panel->selectedFiles());
}

// The rows are relative, so each is joined to the base before the comparison with the full path.
bool KRExclusionViewController::isInsideListedExclusion(const QString& path) const
{
    for (const KRExcludedFolder& row : m_excludedFolders)
        if (NSCatString::isChildFolder(path, joined(m_basePath, row.path())))
            return true;
    return false;
}

// Skips the base folder itself, anything outside it and anything a listed exclusion covers. With
// base /data and Docs/Old listed, choosing /data/Docs replaces Docs/Old by Docs; choosing
// /data/Docs/Old while Docs is listed changes nothing. Each path is checked against the list as
// the previous ones left it, so a parent and its child chosen together end as the parent alone, in
// either order. Covered rows are removed from the back, so the indexes still to be visited stay
// valid.
void KRExclusionViewController::addChosenFolders(const QStringList& paths)
{
    bool changed = false;
    for (const QString& chosen : paths) {
        const QString path = QDir::cleanPath(chosen);
        if (NSCatString::caseInsensitiveEqual(path, QDir::cleanPath(m_basePath))
            || !NSCatString::isChildFolder(path, m_basePath) || isInsideListedExclusion(path))
            continue;
        const QString relpath = NSCatString::relativePathTo(path, QDir::cleanPath(m_basePath));
        // The new exclusion covers the listed ones inside it.
        for (qsizetype i = m_excludedFolders.size() - 1; i >= 0; --i)
            if (NSCatString::isParentFolder(relpath, m_excludedFolders.at(i).path()))
                m_excludedFolders.removeAt(i);
        // This informs and does not ask: the folder is added whatever shares it contains.
        warnAboutSharedFolders(relpath);
        addRow(relpath, folderIcon(path));
        changed = true;
    }
    if (changed)
        reloadModel();
}

// Collects the local shares inside the new exclusion and names them in one alert. A share at
// /data/Docs/Team/ appears as "Team" in quotes; cleaning the path first matters, as a trailing
// slash would leave the file name empty.
void KRExclusionViewController::warnAboutSharedFolders(const QString& relpath)
{
    const QString excluded = joined(m_basePath, relpath);
    QStringList names;
    for (const QString& sharePath : m_localSharePaths)
        if (NSCatString::isChildFolder(sharePath, excluded))
            names.append(QLatin1Char('"') + QFileInfo(QDir::cleanPath(sharePath)).fileName() + QLatin1Char('"'));
    if (names.isEmpty())
        return;
    RunAlertPanel(tr("KREVShareExclusionCaption"),
                  KRLocalizedFormat::fill(tr("KREVShareExclusionMessage"),
                                          {excluded, names.join(QStringLiteral(", ")), excluded}),
                  tr("KROk"), QString(), QString(),
                  ImageFactory::getInstance()->imageFromBundle(QStringLiteral("AlertWarning_64_64.tif")));
}

void KRExclusionViewController::onRemove()
{
    QList<int> rows;
    for (const QModelIndex& index : m_tableView->selectionModel()->selectedRows())
        rows.append(index.row());
    removeRowsAt(rows);
}

void KRExclusionViewController::removeRowsAt(QList<int> rows)
{
    // Highest first, so a removal does not shift the rows still to go: 0 and 2 of A, B, C remove
    // C, then A, and leave B. Row numbers outside the list are skipped, but each must occur once,
    // since a repeated number would remove the row that moved into its place.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int row : rows)
        if (row >= 0 && row < m_excludedFolders.size())
            m_excludedFolders.removeAt(row);
    if (!rows.isEmpty())
        reloadModel();
}

// Besides the folders inside the base, those above it must show, or the panel's tree would be cut
// off before reaching it. With base /data/home, /data and /data/home/Docs are shown and
// /data/other is not; listed exclusions are hidden.
bool KRExclusionViewController::shouldShowFilename(const QString& path) const
{
    if (isInsideListedExclusion(path))
        return false;
    return NSCatString::isChildFolder(m_basePath, path) || NSCatString::isChildFolder(path, m_basePath);
}

void KRExclusionViewController::resizeTable()
{
    const std::optional<QFont> font = KRFontWell::getInstance()->fontWithName(QStringLiteral("Lucida Grande"), 13);
    const QFontMetrics metrics(font ? *font : m_tableView->font());
    // Starting from the default width each time lets the column shrink again once a long path is
    // gone. With a default of 440, a path 500 pixels wide needs 528, while one of 400 needs 428
    // and the column stays at 440.
    int widest = m_columnDefaultWidth;
    for (const KRExcludedFolder& row : m_excludedFolders)
        widest = qMax(widest, metrics.horizontalAdvance(row.path()) + 16 + 12); // icon and margins
    m_tableView->setColumnWidth(0, widest);
    m_tableView->viewport()->update();
}

void KRExclusionViewController::selectFirstRow()
{
    // An empty list has no row to select.
    if (m_model->rowCount() > 0)
        m_tableView->selectRow(0);
}
