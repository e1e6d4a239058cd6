#pragma once

#include <QPointer>
#include <QTableView>

class KRRecommendedTableView;

// What the recommended folders list answers: the space bar on a selected row.
class KRFolderSelectedDelegate {
public:
    virtual ~KRFolderSelectedDelegate() = default;
    virtual void folderSelectedAction(KRRecommendedTableView* sender) = 0;
};

// A table on which the space bar chooses the selected row; with nothing selected the
// space bar does nothing at all (no scrolling, no beep).
class KRRecommendedTableView : public QTableView {
    Q_OBJECT
public:
    using QTableView::QTableView;

    void setDelegate(QObject* delegate) { m_delegate = delegate; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPointer<QObject> m_delegate;
};
