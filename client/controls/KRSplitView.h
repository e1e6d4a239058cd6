#pragma once

#include <QRect>
#include <QPointer>
#include <QSplitter>

class KRSplitView;

// What a split view's delegate may answer: a double click on the divider.
class KRSplitViewDelegate {
public:
    virtual ~KRSplitViewDelegate() = default;
    virtual void splitViewDoubleClick(KRSplitView* splitView) = 0;
};

// A split view of two panes side by side, each at least 200 wide. When the split view
// itself changes size the left pane keeps its width and the right pane takes the change.
// Under an autosave name the panes' frames are kept in the program's user defaults.
class KRSplitView : public QSplitter {
    Q_OBJECT
public:
    static constexpr int kMinimumPaneWidth = 200;

    explicit KRSplitView(QWidget* parent = nullptr);

    void setAutosaveName(const QString& name);
    QString autosaveName() const { return m_autosaveName; }
    // A delegate that is not a KRSplitViewDelegate gets no double clicks.
    void setDelegate(QObject* delegate) { m_delegate = delegate; }
    QObject* delegate() const { return m_delegate; }
    float leftPanelWidth() const { return m_leftPanelWidth; }

    // The pane widths for a split view of that width (the 200-point rule).
    static QPair<int, int> paneWidths(int left, int right, int frameWidth, int dividerThickness);
    // The rectangle's text form, "{{x, y}, {w, h}}", and back.
    static QString stringFromRect(const QRect& rect);
    static QRect rectFromString(const QString& text);

    void adjustSubviews();
    void dividerDoubleClicked();

protected:
    QSplitterHandle* createHandle() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void didResizeSubviews();

    QString m_autosaveName;
    float m_leftPanelWidth = 0;
    QRect m_bounds;
    QPointer<QObject> m_delegate;
};
