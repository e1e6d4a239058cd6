/*
 * Builds the recommended-folders table around one list of entries, m_folders, which the model
 * reads live. Loading fills the list once from a property list; clicks toggle an entry's check
 * mark, and the folders already added decide which entries are enabled. After a change to the
 * entries, reloadTable resets the model and restores the selected row, with sortEntries run first
 * where order matters. Clicks and selection changes end in selectionChanged, which refreshes the
 * host's OK button and warning text.
 */
#include "client/addfolders/KRRecommendedFoldersViewController.h"

#include "client/addfolders/KRAddFoldersResources.h"
#include "client/controls/ImageFactory.h"
#include "core/util/ArraySorting.h"
#include "core/util/KRLog.h"
#include "core/util/NSCatString.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"

#include <QAbstractButton>
#include <QAbstractTableModel>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QStandardPaths>

KR_DEFINE_LOGGER("KRRecommendedFoldersViewController");

namespace {

// Handles "~" alone and a leading "~/"; mid(1) keeps the slash, so "~/Music" becomes the home
// folder plus "/Music". Other forms, such as "~name", come back unchanged.
QString expandTilde(const QString& path)
{
    if (path == QLatin1String("~"))
        return Paths::location(Paths::HomeFolder);
    if (path.startsWith(QLatin1String("~/")))
        return Paths::location(Paths::HomeFolder) + path.mid(1);
    return path;
}

// The user's own folder of that XDG name, as user-dirs.dirs places it.
QString xdgUserFolder(const QString& name)
{
    static const QMap<QString, QStandardPaths::StandardLocation> locations{
        {QStringLiteral("DOCUMENTS"), QStandardPaths::DocumentsLocation},
        {QStringLiteral("PICTURES"), QStandardPaths::PicturesLocation},
        {QStringLiteral("MUSIC"), QStandardPaths::MusicLocation},
        {QStringLiteral("VIDEOS"), QStandardPaths::MoviesLocation},
        {QStringLiteral("DESKTOP"), QStandardPaths::DesktopLocation},
    };
    // An unknown name, or the empty one from an entry without the key, gives an empty string,
    // which tells the loader to use the entry's own path.
    const auto found = locations.constFind(name);
    return found == locations.constEnd() ? QString() : QStandardPaths::writableLocation(*found);
}

}

// The table's rows are the controller's entries.
class KRRecommendedFoldersModel : public QAbstractTableModel {
public:
    // The model holds no rows of its own: it reads the owner's list on every call, so the owner
    // must call reset() after changing that list. As a child of the owner it cannot outlive it.
    explicit KRRecommendedFoldersModel(KRRecommendedFoldersViewController* owner)
        : QAbstractTableModel(owner), m_owner(owner)
    {
    }
    // A valid parent is a table cell, and cells have no children in a flat table.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(m_owner->entries().size()); }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_owner->entries().size())
            return {};
        const QVariantMap& entry = m_owner->entries().at(index.row());
        const bool nameColumn = index.column() == KRRecommendedFoldersViewController::FolderNameColumn;
        switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return entry.value(nameColumn ? KRRecommendedFoldersViewController::kFolderName
                                          : KRRecommendedFoldersViewController::kFolderPath);
        case Qt::DecorationRole: {
            if (!nameColumn)
                return {};
            const bool enabled = entry.value(KRRecommendedFoldersViewController::kIsEnabled).toBool();
            const bool selected = entry.value(KRRecommendedFoldersViewController::kIsSelected).toBool();
            // Disabled is tested before selected, so an entry that is both shows the failed image
            // and not the check mark.
            const QString image = !enabled ? QStringLiteral("CheckFailed.tif")
                                  : selected ? QStringLiteral("Checked.icns")
                                             : QStringLiteral("Unchecked.icns");
            KRAddFoldersResources::initialize();
            return QPixmap::fromImage(ImageFactory::getInstance()->imageFromBundle(image).scaled(
                16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        }
        // The check state is otherwise drawn only as an icon, so the name column spells it out for
        // screen readers, for example "Music (checked)". The order of tests matches the icon's.
        case Qt::AccessibleTextRole:
            if (nameColumn) {
                const bool enabled = entry.value(KRRecommendedFoldersViewController::kIsEnabled).toBool();
                const bool selected = entry.value(KRRecommendedFoldersViewController::kIsSelected).toBool();
                return QStringLiteral("%1 (%2)").arg(entry.value(KRRecommendedFoldersViewController::kFolderName).toString(),
                                                     !enabled ? QStringLiteral("already backed up")
                                                     : selected ? QStringLiteral("checked")
                                                                : QStringLiteral("not checked"));
            }
            return entry.value(KRRecommendedFoldersViewController::kFolderPath);
        case Qt::TextAlignmentRole:
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        default:
            return {};
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        return section == KRRecommendedFoldersViewController::FolderNameColumn
                   ? KRRecommendedFoldersViewController::tr("Folder")
                   : KRRecommendedFoldersViewController::tr("Local Path");
    }
    // Announces that everything may have changed. Views drop their selection on a reset, which is
    // why reloadTable saves the row first.
    void reset()
    {
        beginResetModel();
        endResetModel();
    }

private:
    KRRecommendedFoldersViewController* m_owner;
};

KRRecommendedFoldersViewController* KRRecommendedFoldersViewController::controller(QObject* parent)
{
    return new KRRecommendedFoldersViewController(QString(), parent);
}

KRRecommendedFoldersViewController* KRRecommendedFoldersViewController::controllerForFilePath(const QString& filePath,
                                                                                             QObject* parent)
{
    return new KRRecommendedFoldersViewController(filePath, parent);
}

KRRecommendedFoldersViewController::KRRecommendedFoldersViewController(const QString& filePath, QObject* parent)
    : QObject(parent), m_filePath(filePath)
{
    // Created without a parent, so that a host can embed it and take ownership; the destructor
    // relies on this to tell whether it was embedded.
    m_foldersTableView = new KRRecommendedTableView;
    m_foldersTableView->setObjectName(QStringLiteral("recommendedFolders"));
    m_foldersTableView->setAccessibleName(tr("Recommended folders"));
    m_model = new KRRecommendedFoldersModel(this);
    m_foldersTableView->setModel(m_model);
    m_foldersTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_foldersTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_foldersTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_foldersTableView->verticalHeader()->hide();
    m_foldersTableView->setShowGrid(false);
    m_foldersTableView->horizontalHeader()->setStretchLastSection(true);
    m_foldersTableView->horizontalHeader()->setSectionsClickable(true);
    m_foldersTableView->horizontalHeader()->setSortIndicatorShown(true);
    m_foldersTableView->horizontalHeader()->setHighlightSections(true);
    m_foldersTableView->setColumnWidth(FolderNameColumn, 160);
    m_foldersTableView->setDelegate(this);
    connect(m_foldersTableView, &QAbstractItemView::clicked, this, [this] { folderSelectedAction(m_foldersTableView); });
    connect(m_foldersTableView->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &KRRecommendedFoldersViewController::tableViewDidClickTableColumn);
    // The selection model exists only after setModel, and setting another model would replace it
    // and lose this connection.
    connect(m_foldersTableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &KRRecommendedFoldersViewController::selectionChanged);
    // Matches the initial sort state of the members, path column ascending, so the header arrow
    // agrees with the first sort.
    m_foldersTableView->horizontalHeader()->setSortIndicator(FolderPathColumn, Qt::AscendingOrder);

    // The entries must be loaded before the model is reset and the first row selected; with an
    // empty list no row is selected.
    reloadRecommendedFolders();
    reloadTable();
    if (!m_folders.isEmpty())
        m_foldersTableView->selectRow(0);
}

KRRecommendedFoldersViewController::~KRRecommendedFoldersViewController()
{
    // A host that embedded the table owns it; otherwise it goes with the controller.
    if (m_foldersTableView && !m_foldersTableView->parent())
        delete m_foldersTableView;
}

// Loads the list at most once, and not at all without a base folder. The base folder's value only
// switches loading on; no path is built from it.
void KRRecommendedFoldersViewController::reloadRecommendedFolders()
{
    if (m_filePath.isEmpty() || m_loaded)
        return;
    // Set before reading, so a failed read is logged once and not retried, and later calls cannot
    // append the entries a second time or lose the user's check marks.
    m_loaded = true;
    KRAddFoldersResources::initialize();
    QString error;
    const QVariantList resource =
        PropertyList::readFile(KRAddFoldersResources::path(QStringLiteral("RecommendedFolders.plist")), &error).toList();
    if (!error.isEmpty())
        KR_LOG_ERROR(QStringLiteral("Unable to read the recommended folders: %1").arg(error));
    for (const QVariant& item : resource) {
        QVariantMap entry = item.toMap();
        // The user's XDG folder takes precedence, so a relocated or renamed folder is found; the
        // path in the resource is the fallback.
        QString path = xdgUserFolder(entry.value(kXdgUserFolder).toString());
        if (path.isEmpty())
            path = expandTilde(entry.value(kFolderPath).toString());
        if (path.isEmpty() || !QFileInfo(path).isDir())
            continue;
        // The resolved path replaces the one from the resource, so display, sorting and the
        // comparison with added folders all use the real location.
        entry.insert(kFolderPath, path);
        entry.insert(kIsEnabled, true);
        m_folders.append(entry);
    }
    sortEntries();
}

// Recomputes the enabled state of every entry from the full list passed in, so a folder missing
// from a later call becomes available again. An empty list enables every entry.
void KRRecommendedFoldersViewController::updateWithAlreadyAddedFolders(const QStringList& folders)
{
    reloadRecommendedFolders();
    for (QVariantMap& entry : m_folders) {
        const QString path = entry.value(kFolderPath).toString();
        const bool added = std::any_of(folders.begin(), folders.end(),
                                       [&](const QString& folder) { return NSCatString::isChildOrParent(path, folder); });
        entry.insert(kIsEnabled, !added);
    }
    reloadTable();
}

// The paths come in the table's current sort order, not in the order they were checked.
QStringList KRRecommendedFoldersViewController::getSelectedFolders() const
{
    QStringList selected;
    for (const QVariantMap& entry : m_folders)
        if (entry.value(kIsSelected).toBool())
            selected.append(expandTilde(entry.value(kFolderPath).toString()));
    return selected;
}

int KRRecommendedFoldersViewController::selectedRow() const
{
    const QModelIndexList rows = m_foldersTableView->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

// Toggles the entry of the selected row, since a click selects its row before this runs. A missing
// isSelected reads as false, so the first click checks the entry. Disabled entries keep their
// state.
void KRRecommendedFoldersViewController::folderSelectedAction(KRRecommendedTableView*)
{
    const int row = selectedRow();
    if (row >= 0 && row < m_folders.size()) {
        QVariantMap& entry = m_folders[row];
        if (entry.value(kIsEnabled).toBool()) {
            entry.insert(kIsSelected, !entry.value(kIsSelected).toBool());
            // The entry reference must not be used after this: sorting may move another entry into
            // its place.
            sortEntries();
            reloadTable();
        }
    }
    // Called directly because checking a box changes the OK button's state even when the same row
    // stays selected.
    selectionChanged();
}

// Refreshes whichever widgets the host has supplied; either may be absent or already destroyed.
// The warning concerns the selected row alone, while the OK button depends on all entries.
void KRRecommendedFoldersViewController::selectionChanged()
{
    const int row = selectedRow();
    if (m_warningMessageTextField) {
        if (row >= 0 && row < m_folders.size()) {
            const QVariantMap& entry = m_folders.at(row);
            m_warningMessageTextField->setText(
                entry.value(kIsEnabled).toBool()
                    ? QString()
                    : tr("KRAFPCScanTimeDisabled").replace(QLatin1String("%@"), entry.value(kFolderName).toString()));
        } else {
            m_warningMessageTextField->clear();
        }
    }
    if (m_okButton)
        m_okButton->setEnabled(std::any_of(m_folders.begin(), m_folders.end(),
                                           [](const QVariantMap& entry) { return entry.value(kIsSelected).toBool(); }));
}

// Returns -1, 0 or 1. A missing key and a null value count as the same, and two such entries are
// equal. Letter case matters: "Music" against "music" gives -1, as capital M has the lower
// character code.
int KRRecommendedFoldersViewController::folderComparison(const QVariantMap& self, const QVariantMap& other,
                                                         const QString& key)
{
    const bool mine = self.contains(key) && !self.value(key).isNull();
    const bool theirs = other.contains(key) && !other.value(key).isNull();
    if (!mine && !theirs)
        return 0;
    if (!mine)
        return -1;
    if (!theirs)
        return 1;
    const int order = self.value(key).toString().compare(other.value(key).toString(), Qt::CaseSensitive);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

void KRRecommendedFoldersViewController::sortEntries()
{
    const QString key = m_lastClickedColumn == FolderNameColumn ? kFolderName : kFolderPath;
    ArraySorting::sortUsingSelector(
        m_folders, [&key](const QVariantMap& a, const QVariantMap& b) { return folderComparison(a, b, key); },
        m_bSortAscending);
}

// A second click on the same column reverses the order; another column starts ascending. From the
// initial path order, clicking the path column gives descending, then clicking the name column
// gives names ascending, and clicking it again gives names descending.
void KRRecommendedFoldersViewController::tableViewDidClickTableColumn(int column)
{
    if (column == m_lastClickedColumn)
        m_bSortAscending = !m_bSortAscending;
    else {
        m_bSortAscending = true;
        m_lastClickedColumn = column;
    }
    const QString key = column == FolderNameColumn ? kFolderName : kFolderPath;
    const int row = selectedRow();
    // Read before sorting, because the row number will then belong to another entry.
    const QVariant remembered = row >= 0 && row < m_folders.size() ? m_folders.at(row).value(key) : QVariant();
    sortEntries();
    m_foldersTableView->horizontalHeader()->setSortIndicator(column,
                                                             m_bSortAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
    reloadTable();
    // reloadTable has restored the old row number, so the selection must now follow the entry.
    // With paths A, B, C and row 0 selected, reversing gives C, B, A: row 0 is briefly C, then A
    // is found at row 2. With equal values the first match is selected.
    if (remembered.isValid()) {
        for (int at = 0; at < m_folders.size(); ++at) {
            if (m_folders.at(at).value(key) == remembered) {
                m_foldersTableView->selectRow(at);
                break;
            }
        }
    }
}

void KRRecommendedFoldersViewController::reloadTable()
{
    // The row is taken before the reset clears the selection, and is restored by number, whichever
    // entry now stands there.
    const int row = selectedRow();
    m_model->reset();
    if (row >= 0 && row < m_folders.size())
        m_foldersTableView->selectRow(row);
}
