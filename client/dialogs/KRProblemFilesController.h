#pragma once

#include "client/controls/KRTableView.h"
#include "client/dialogs/KRProblemFileInfoSorting.h"
#include "core/records/KRProblemFileInfo.h"

#include <QList>
#include <QObject>

#include <memory>

class QDialog;
class QLabel;
class QStandardItemModel;

// The window that lists the console user's files that could not be backed up (name,
// folder, problem), sorted by the clicked column, and shows a file in the file manager on
// a double click or Return. One lives for the client's life; the list is asked of the
// service each time the window is shown.
class KRProblemFilesController : public QObject, public KREnterKeyDelegate {
    Q_OBJECT
public:
    static std::unique_ptr<KRProblemFilesController> controller();
    KRProblemFilesController();
    ~KRProblemFilesController() override;

    // The client's one window, made on first use.
    static KRProblemFilesController* sharedController();
    // The shell's problem-files command: the shared window for that user.
    static void showProblemFiles(const QString& userId, const QString& name);

    // The list is always the console user's, whatever user id is given.
    void showWithUserId(const QString& userId, const QString& name);
    void prepare();
    void onOK();
    void onHelp() {}
    void tableViewDidClickTableColumn(int column);
    void handleDoubleClick();
    void onEnterKey(QObject* sender) override;

    QDialog* window() const { return m_window.get(); }
    KRTableView* table() const { return m_problemFilesTable; }
    QLabel* namesField() const { return m_names; }
    QLabel* numberField() const { return m_number; }
    const QList<KRProblemFileInfo>& problemFiles() const { return m_problemFiles; }
    bool sortAscending() const { return m_bSortAscending; }
    int orderingColumn() const { return m_lastClickedColumn; }

private:
    void sortAndReload();
    void reloadTable();
    QString columnIdentifier(int column) const;
    void revealFailed(const QString& path);

    QLabel* m_names = nullptr;
    QLabel* m_number = nullptr;
    KRTableView* m_problemFilesTable = nullptr;
    std::unique_ptr<QDialog> m_window;
    QStandardItemModel* m_model = nullptr;
    QList<KRProblemFileInfo> m_problemFiles;
    int m_lastClickedColumn = 0;
    KRProblemFileInfoSorting::Comparison m_columnSortSelector = &KRProblemFileInfoSorting::nameComparison;
    bool m_bSortAscending = true;
};
