#pragma once

#include <QPointer>
#include <QTreeView>

class KRDetailsController;
class KRTextField;
class QMenu;

// The details panel's outline: the folder's entries and the files' versions in four
// columns, a header text above them, the Tasks menu on a right click, and folders
// dropped on it offered for backup.
class KRDetailsOutlineView : public QTreeView {
    Q_OBJECT
public:
    explicit KRDetailsOutlineView(QWidget* parent = nullptr);

    void setController(KRDetailsController* controller) { m_controller = controller; }
    KRDetailsController* controller() const { return m_controller; }

    void setHeaderText(const QString& text, const QString& delimiter);
    KRTextField* headerTextField() const { return m_headerText; }
    void resizeTextField(int width, int height);

    // The right click: the clicked row joins no selection it is not part of, then the
    // owner's Tasks menu.
    QMenu* menuForEvent(const QPoint& viewportPosition);
    void selectAll() override;
    // The outline has the focus of the active window.
    bool isActive() const;
    // Row under a point of the viewport, -1 for none; rows counted as shown.
    QModelIndex rowIndexAt(const QPoint& viewportPosition) const;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void updateActiveState();

    QPointer<KRDetailsController> m_controller;
    KRTextField* m_headerText;
};
