/*
 * Keeps two panes' widths steady through resizes and divider drags and stores them under the
 * autosave name. Resizes and drags both run adjustSubviews(), which chooses the widths, applies
 * the minimum and hands over to didResizeSubviews() to remember and save the result. m_bounds, the
 * size at the previous pass, tells a drag from a resize. The panes must be in place before
 * setAutosaveName(), since stored widths are applied to existing panes only.
 */
#include "client/controls/KRSplitView.h"

#include "platform/Paths.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSettings>
#include <QSplitterHandle>

namespace {

class KRSplitViewHandle : public QSplitterHandle {
public:
    KRSplitViewHandle(Qt::Orientation orientation, KRSplitView* parent) : QSplitterHandle(orientation, parent) {}

protected:
    // The cast holds because these handles are made only by KRSplitView::createHandle().
    void mouseDoubleClickEvent(QMouseEvent*) override { static_cast<KRSplitView*>(splitter())->dividerDoubleClicked(); }
};

QSettings userDefaults()
{
    // QSettings cannot be copied; the returned temporary is built directly in the caller's
    // variable.
    return QSettings(Paths::userDefaultsFile(QCoreApplication::applicationName()), QSettings::IniFormat);
}

}

KRSplitView::KRSplitView(QWidget* parent) : QSplitter(Qt::Horizontal, parent)
{
    setChildrenCollapsible(false);
    connect(this, &QSplitter::splitterMoved, this, [this] {
        adjustSubviews();
    });
}

QSplitterHandle* KRSplitView::createHandle()
{
    return new KRSplitViewHandle(orientation(), this);
}

void KRSplitView::dividerDoubleClicked()
{
    // The cast gives null for no delegate, a destroyed one or one of another type, and the click
    // is then ignored.
    if (auto* delegate = dynamic_cast<KRSplitViewDelegate*>(m_delegate.data()))
        delegate->splitViewDoubleClick(this);
}

QPair<int, int> KRSplitView::paneWidths(int left, int right, int frameWidth, int dividerThickness)
{
    // In a frame of 800 with a divider of 5, a left pane of 150 becomes 200 and the right one 595.
    if (left < kMinimumPaneWidth) {
        left = kMinimumPaneWidth;
        right = frameWidth - kMinimumPaneWidth - dividerThickness;
    } else if (right < kMinimumPaneWidth) {
        right = kMinimumPaneWidth;
        left = frameWidth - kMinimumPaneWidth - dividerThickness;
    }
    return {left, right};
}

QString KRSplitView::stringFromRect(const QRect& r)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QRect KRSplitView::rectFromString(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("-?\\d+(\\.\\d+)?"));
    QList<double> values;
    for (auto it = number.globalMatch(text); it.hasNext() && values.size() < 4;)
        values.append(it.next().captured().toDouble());
    // Missing numbers count as 0, so an unreadable text gives an empty rectangle.
    while (values.size() < 4)
        values.append(0);
    return QRect(int(values[0]), int(values[1]), int(values[2]), int(values[3]));
}

void KRSplitView::resizeEvent(QResizeEvent* event)
{
    QSplitter::resizeEvent(event);
    adjustSubviews();
}

void KRSplitView::adjustSubviews()
{
    if (count() < 2 || width() <= 0)
        return;
    const QList<int> current = sizes();
    int left, right;
    // An unchanged size means that the divider moved, so the splitter's own sizes are taken. After
    // a resize QSplitter has already shared out the change, and the remembered left width is put
    // back.
    if (m_bounds.height() == 0 || rect() == m_bounds) {
        // The first layout, or a divider drag: the panes keep what they have.
        const bool first = m_bounds.height() == 0;
        m_bounds = rect();
        // On the first pass a width restored by setAutosaveName() wins over the splitter's initial
        // sizes.
        left = (first && m_leftPanelWidth > 0) ? int(m_leftPanelWidth) : current[0];
        right = (first && m_leftPanelWidth > 0) ? width() - left - handleWidth() : current[1];
    } else {
        m_bounds = rect();
        left = int(m_leftPanelWidth);
        right = width() - left - handleWidth();
    }
    const auto [l, r] = paneWidths(left, right, width(), handleWidth());
    QList<int> wanted = current;
    wanted[0] = l;
    wanted[1] = r;
    if (wanted != current) {
        const QSignalBlocker blocker(this);
        setSizes(wanted);
    }
    didResizeSubviews();
}

void KRSplitView::didResizeSubviews()
{
    // Read back from the splitter, which may have adjusted the requested sizes to its panes'
    // limits.
    m_leftPanelWidth = float(sizes().value(0));
    if (m_autosaveName.isEmpty())
        return;
    QStringList frames;
    int x = 0;
    const QList<int> paneSizes = sizes();
    for (int i = 0; i < count(); ++i) {
        frames.append(stringFromRect(QRect(x, 0, paneSizes[i], height())));
        // Widths of 250 and 545 with a handle of 5 are stored at x 0 and 255.
        x += paneSizes[i] + handleWidth();
    }
    QSettings defaults = userDefaults();
    defaults.setValue(m_autosaveName, frames);
    defaults.sync();
}

void KRSplitView::setAutosaveName(const QString& name)
{
    if (name == m_autosaveName)
        return;
    m_autosaveName = name;
    const QStringList frames = userDefaults().value(name).toStringList();
    QList<int> paneSizes = sizes();
    // The stored list may be longer or shorter than the panes; a pane without a frame keeps its
    // size.
    for (int i = 0; i < std::min<qsizetype>(frames.size(), paneSizes.size()); ++i)
        paneSizes[i] = rectFromString(frames[i]).width();
    // The last pane takes what the others leave, so the stored widths stay exact.
    if (!frames.isEmpty() && width() > 0 && paneSizes.size() >= 2) {
        // With a width of 800, a stored 250 and a handle of 5, the last pane gets 545.
        int used = 0;
        for (int i = 0; i < paneSizes.size() - 1; ++i)
            used += paneSizes[i] + handleWidth();
        paneSizes.last() = std::max(0, width() - used);
    }
    if (!frames.isEmpty()) {
        const QSignalBlocker blocker(this);
        setSizes(paneSizes);
    }
    // Takes the requested width, not the applied one, for the next layout to use.
    m_leftPanelWidth = float(paneSizes.value(0));
}
