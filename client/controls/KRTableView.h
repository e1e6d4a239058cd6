#pragma once

#include <QPointer>
#include <QTableView>

// What a table's enter delegate answers: Return or Enter on the table.
class KREnterKeyDelegate {
public:
    virtual ~KREnterKeyDelegate() = default;
    virtual void onEnterKey(QObject* sender) = 0;
};

// A table whose Return and Enter keys go to its enter delegate, when it answers them,
// instead of to the table.
class KRTableView : public QTableView {
    Q_OBJECT
public:
    using QTableView::QTableView;

    // Not owned.
    void setEnterDelegate(QObject* delegate) { m_enterDelegate = delegate; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPointer<QObject> m_enterDelegate;
};
