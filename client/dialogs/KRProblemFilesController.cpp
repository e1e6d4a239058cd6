/*
 * Shows the files that could not be backed up in a sortable table and reveals a chosen one in the
 * file manager. Showing the window fetches the list into m_problemFiles, sorts it and rebuilds the
 * model from it; a header click repeats the last two steps with another order. Row n of the model
 * must stay element n of m_problemFiles, because selection and reveal use the row number as an
 * index into the list. Any change to the list therefore has to be followed by a reload.
 */
#include "client/dialogs/KRProblemFilesController.h"

#include "client/controls/ImageFactory.h"
#include "client/controls/KRAlertPanel.h"
#include "client/controls/KRFontWell.h"
#include "client/controls/KRImageTextCell.h"
#include "client/dialogs/KRDialogLayout.h"
#include "client/dialogs/KRDialogsImages.h"
#include "client/dialogs/KRFileRevealer.h"
#include "client/shell/KRLocalizedFormat.h"
#include "client/shell/KRServiceFailure.h"
#include "client/shell/ServiceAccessPoint.h"
#include "core/util/ArraySorting.h"
#include "core/util/KRComputerUtils.h"

#include <QDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace {

// The position is the column number, and each name must be one that comparisonForColumn knows; the
// titles in the constructor follow the same order.
const QStringList kColumns{QStringLiteral("name"), QStringLiteral("path"), QStringLiteral("problem")};
constexpr int kIdentifierRole = Qt::UserRole + 1;

// Columns can be too narrow for their text, so the tooltip carries it in full.
QStandardItem* cell(const QString& text)
{
    auto* item = new QStandardItem(text);
    item->setToolTip(text);
    return item;
}

}

std::unique_ptr<KRProblemFilesController> KRProblemFilesController::controller()
{
    return std::make_unique<KRProblemFilesController>();
}

KRProblemFilesController* KRProblemFilesController::sharedController()
{
    // Never freed: its window must not outlive the application object at exit.
    static KRProblemFilesController* const shared = controller().release();
    return shared;
}

void KRProblemFilesController::showProblemFiles(const QString& userId, const QString& name)
{
    sharedController()->showWithUserId(userId, name);
}

KRProblemFilesController::KRProblemFilesController()
    // A window of its own, which the Window menu lists and brings forward, not a dialog:
    // the main window may stand in front of it.
    : m_window(std::make_unique<QDialog>(nullptr, Qt::Window))
{
    m_window->setObjectName(QStringLiteral("KRProblemFiles"));
    m_window->setWindowTitle(tr("KRProblemFilesTitle"));
    m_window->setAccessibleName(tr("KRProblemFilesTitle"));
    m_names = KRDialogLayout::caption(QString(), tr("KRProblemFilesNames"));
    m_names->setWordWrap(false);
    m_number = KRDialogLayout::text(QString(), tr("KRProblemFilesNumber"));

    // As a child of the controller the model is deleted after m_window, so the table inside the
    // window does not outlive its model.
    m_model = new QStandardItemModel(0, kColumns.size(), this);
    // QT_TR_NOOP merely marks the keys for the translation tools; the lookup is the tr call in the
    // loop.
    const char* titles[] = {QT_TR_NOOP("KRProblemFilesColumnName"), QT_TR_NOOP("KRProblemFilesColumnFolder"),
                            QT_TR_NOOP("KRProblemFilesColumnProblem")};
    for (int column = 0; column < kColumns.size(); ++column) {
        auto* header = new QStandardItem(tr(titles[column]));
        // Keeps the untranslated identifier beside the translated title, so that sorting does not
        // depend on the language.
        header->setData(kColumns.at(column), kIdentifierRole);
        m_model->setHorizontalHeaderItem(column, header);
    }
    m_problemFilesTable = new KRTableView;
    m_problemFilesTable->setModel(m_model);
    m_problemFilesTable->setAccessibleName(tr("KRProblemFilesTable"));
    m_problemFilesTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_problemFilesTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_problemFilesTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_problemFilesTable->setTextElideMode(Qt::ElideRight);
    m_problemFilesTable->setWordWrap(true);
    m_problemFilesTable->verticalHeader()->hide();
    m_problemFilesTable->horizontalHeader()->setStretchLastSection(true);
    m_problemFilesTable->horizontalHeader()->setSectionsClickable(true);
    // This only draws the arrow. The view's own sorting stays off, as it would reorder the model
    // without m_problemFiles and break the match between rows and list.
    m_problemFilesTable->horizontalHeader()->setSortIndicatorShown(true);
    m_problemFilesTable->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    m_problemFilesTable->horizontalHeader()->setHighlightSections(true);
    m_problemFilesTable->setItemDelegateForColumn(0, new KRImageTextCell(m_problemFilesTable));
    // The font well may have no such font; asking Qt by family name then leaves it to find the
    // closest match.
    const std::optional<QFont> font = KRFontWell::getInstance()->fontWithName(QStringLiteral("Helvetica"), 12);
    m_problemFilesTable->setFont(font ? *font : QFont(QStringLiteral("Helvetica"), 12));
    // Makes the Enter key in the table arrive at onEnterKey, which does the same as a double
    // click.
    m_problemFilesTable->setEnterDelegate(this);
    m_problemFilesTable->setColumnWidth(0, 200);
    m_problemFilesTable->setColumnWidth(1, 260);
    connect(m_problemFilesTable->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &KRProblemFilesController::tableViewDidClickTableColumn);
    // The index serves only to check that a row was hit; handleDoubleClick takes the row from the
    // selection, so that mouse and keyboard share one path.
    connect(m_problemFilesTable, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            handleDoubleClick();
    });

    QPushButton* help = KRDialogLayout::button(tr("KRProblemFilesHelp"));
    QPushButton* ok = KRDialogLayout::button(tr("KROk"));
    ok->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(help);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    auto* layout = new QVBoxLayout(m_window.get());
    layout->addWidget(m_names);
    layout->addWidget(m_number);
    layout->addWidget(m_problemFilesTable, 1);
    layout->addLayout(buttons);
    m_window->resize(760, 420);
    connect(ok, &QPushButton::clicked, this, &KRProblemFilesController::onOK);
    connect(help, &QPushButton::clicked, this, &KRProblemFilesController::onHelp);
}

KRProblemFilesController::~KRProblemFilesController() = default;

void KRProblemFilesController::showWithUserId(const QString& userId, const QString& name)
{
    Q_UNUSED(userId);
    // A long name is shortened in the middle to 600 pixels, which keeps its beginning and end
    // readable; the tooltip holds the whole name.
    m_names->setText(m_names->fontMetrics().elidedText(name, Qt::ElideMiddle, 600));
    m_names->setToolTip(name);
    // Comes before show, so that the window appears with its new rows already in place.
    prepare();
    // A window already on screen stays where the user put it. A hidden one is centred: with an
    // available area of 1920 by 1040 at the origin and a window of 760 by 420, the centres (959,
    // 519) and (379, 209) give the position (580, 310).
    if (!m_window->isVisible()) {
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            m_window->move(screen->availableGeometry().center() - m_window->rect().center());
    }
    m_window->show();
    // show changes nothing for a window that is already visible, so it must also be raised and
    // activated to come forward.
    m_window->raise();
    m_window->activateWindow();
}

void KRProblemFilesController::prepare()
{
    // The member is assigned as the last step inside the guard, so an exception during the fetch
    // leaves the former list whole instead of half filled.
    KRServiceFailure::guard([&] {
        const QString ownerId = QString::number(KRComputerUtils::getCurrentConsoleUserUID());
        const QVariant answer = ServiceAccessPoint::getInstance()->forward(
            &KRProblemFilesManagerProtocol::getProblemFilesFromOwnerId, ownerId);
        QList<KRProblemFileInfo> files;
        // An answer that is not a list yields no elements, and an element that does not decode is
        // skipped; the number shown below counts just the records kept.
        for (const QVariant& element : answer.toList())
            if (const KRProblemFileInfo* info = codableFromVariant<KRProblemFileInfo>(element))
                files.append(*info);
        m_problemFiles = files;
    });
    m_number->setText(KRLocalizedFormat::fill(tr("KRProblemFilesNumberFormat"), {QString::number(m_problemFiles.size())}));
    // Restores the order of the column last clicked, so a refresh keeps the user's sorting; a null
    // answer leaves the current comparison in place.
    if (KRProblemFileInfoSorting::Comparison comparison =
            KRProblemFileInfoSorting::comparisonForColumn(columnIdentifier(m_lastClickedColumn)))
        m_columnSortSelector = comparison;
    sortAndReload();
}

QString KRProblemFilesController::columnIdentifier(int column) const
{
    // A column without a header item gives a null identifier, for which comparisonForColumn finds
    // nothing.
    return m_model->horizontalHeaderItem(column) ? m_model->horizontalHeaderItem(column)->data(kIdentifierRole).toString()
                                                 : QString();
}

void KRProblemFilesController::sortAndReload()
{
    // The list is sorted before the model is rebuilt from it, which is what keeps row numbers
    // valid as list indexes.
    ArraySorting::sortUsingSelector(m_problemFiles, m_columnSortSelector, m_bSortAscending);
    // Set explicitly because a click makes the header flip its arrow by itself; the arrow has to
    // follow m_bSortAscending.
    m_problemFilesTable->horizontalHeader()->setSortIndicator(m_lastClickedColumn, m_bSortAscending
                                                                                        ? Qt::AscendingOrder
                                                                                        : Qt::DescendingOrder);
    reloadTable();
}

void KRProblemFilesController::reloadTable()
{
    // Removing the rows keeps the header items and the identifiers stored in them, which clear()
    // would discard. The selection is lost with the rows.
    m_model->removeRows(0, m_model->rowCount());
    for (const KRProblemFileInfo& info : m_problemFiles) {
        const QFileInfo file(info.getFilePath());
        QStandardItem* name = cell(file.fileName());
        name->setIcon(KRProblemFileInfoSorting::isFolder(info)
                          ? QIcon(QPixmap::fromImage(KRDialogsImages::image(QStringLiteral("folder_16_16.tif"))))
                          : ImageFactory::getInstance()->imageForFileNamed(file.fileName()));
        // The second column shows the folder alone, "/home/a" for "/home/a/b.txt", yet it is
        // sorted by the whole path, so files of one folder follow one another by name. A null path
        // leaves the cell empty.
        m_model->appendRow({name, cell(info.getFilePath().isNull() ? QString() : file.path()),
                            cell(KRProblemFileInfoSorting::getProblemDescription(info))});
    }
}

void KRProblemFilesController::onOK()
{
    // Closing just hides the window; the shared controller keeps it for the next show.
    m_window->close();
}

void KRProblemFilesController::tableViewDidClickTableColumn(int column)
{
    if (column < 0 || column >= kColumns.size())
        return;
    // Clicking the current column reverses it, while another column starts ascending: from column
    // 1 ascending, a click on 1 gives descending, and a click on 2 then gives 2 ascending.
    if (column == m_lastClickedColumn) {
        m_bSortAscending = !m_bSortAscending;
    } else {
        m_bSortAscending = true;
        m_lastClickedColumn = column;
    }
    // The selected file must be noted before sorting, since the reload drops the selection and the
    // row number will then belong to another file.
    const QModelIndexList selected = m_problemFilesTable->selectionModel()->selectedRows();
    // Being optional, it tells "nothing selected" from a selected record whose path is null.
    std::optional<QString> selectedPath;
    if (!selected.isEmpty() && selected.first().row() < m_problemFiles.size())
        selectedPath = m_problemFiles.at(selected.first().row()).getFilePath();
    if (KRProblemFileInfoSorting::Comparison comparison = KRProblemFileInfoSorting::comparisonForColumn(columnIdentifier(column)))
        m_columnSortSelector = comparison;
    sortAndReload();
    if (!selectedPath)
        return;
    for (int row = 0; row < m_problemFiles.size(); ++row) {
        // Matches by path and stops at the first hit, so of several problems with the same file
        // the topmost row is selected.
        if (m_problemFiles.at(row).getFilePath() == *selectedPath) {
            m_problemFilesTable->selectRow(row);
            break;
        }
    }
}

void KRProblemFilesController::onEnterKey(QObject*)
{
    handleDoubleClick();
}

void KRProblemFilesController::handleDoubleClick()
{
    const QModelIndexList selected = m_problemFilesTable->selectionModel()->selectedRows();
    // Enter can be pressed with no row selected, in which case nothing happens.
    if (selected.isEmpty() || selected.first().row() >= m_problemFiles.size())
        return;
    // Copied, because the answer to the reveal may come after a refresh has replaced the list.
    const KRProblemFileInfo info = m_problemFiles.at(selected.first().row());
    const QString path = info.getFilePath();
    const bool folder = KRProblemFileInfoSorting::isFolder(info);
    // Becomes null if the controller is destroyed before the file manager answers, and the
    // callback then does nothing.
    QPointer<KRProblemFilesController> self(this);
    KRFileRevealer::reveal(path, [self, path, folder](bool revealed) {
        // A folder that cannot be shown is passed over silently.
        if (!revealed && !folder && self)
            self->revealFailed(path);
    });
}

void KRProblemFilesController::revealFailed(const QString& path)
{
    // The alert names the file without its folder; for "/home/a/b.txt" it says "b.txt".
    RunAlertPanel(tr("KRCCOpenFailed"),
                  KRLocalizedFormat::fill(tr("KRCCCannotOpenFile"), {QFileInfo(path).fileName()}), tr("KROk"),
                  QString(), QString(), QImage());
}
