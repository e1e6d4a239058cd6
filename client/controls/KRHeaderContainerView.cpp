/*
 * Draws a title band and a thin border around another widget, and can slip itself between that
 * widget and its parent. setContainedView does the swap: it releases the former view, moves the
 * new one inside below the band, and attaches the container to the old parent. Painting reads the
 * stored title, font and colours, and a change of title or view requests a repaint.
 */
#include "client/controls/KRHeaderContainerView.h"

#include "client/controls/KRColorInterpolation.h"
#include "client/controls/KRFontWell.h"

#include <QPainter>

KRHeaderContainerView::KRHeaderContainerView(QWidget* parent)
    : QWidget(parent),
      m_gradientPair(QColor::fromRgbF(0.93f, 0.93f, 0.93f), QColor::fromRgbF(0.549f, 0.549f, 0.549f)),
      m_borderColor(QColor::fromRgbF(0.1f, 0.1f, 0.1f))
{
    m_usedFont = KRFontWell::getInstance()->fontWithName(QStringLiteral("Helvetica"), 12).value_or(font());
}

KRHeaderContainerView* KRHeaderContainerView::headerContainerView()
{
    return new KRHeaderContainerView;
}

QImage KRHeaderContainerView::headerImage(const KRColorPair& pair)
{
    // The pair of the first call decides the image for the rest of the process.
    static const QImage image = KRColorInterpolation::buildHeaderGradient(pair.getMinColor(), pair.getMaxColor());
    return image;
}

void KRHeaderContainerView::setContainedView(QWidget* view)
{
    QPointer<QWidget> previous = m_containedView;
    m_containedView = view;
    if (previous && previous != view) {
        previous->hide();
        // Without a parent the released view is no longer deleted along with this container.
        previous->setParent(nullptr);
    }
    if (view && view->parentWidget() != this) {
        // Parent and frame must be read before setParent below changes the parent. For a frame of
        // 200 by 100 the view gets 198 by 82 at (1, 17), which leaves one point at each side and
        // at the bottom.
        QWidget* superview = view->parentWidget();
        const QRect frame = view->geometry();
        const int header = int(m_headerHeight);
        setSizePolicy(view->sizePolicy());
        setGeometry(frame);
        view->setParent(this);
        view->setGeometry(1, header + 1, frame.width() - 2, frame.height() - header - 2);
        view->show();
        if (superview) {
            // Changing the parent hides a widget, hence show; lower puts the container beneath its
            // siblings.
            setParent(superview);
            lower();
            show();
        }
    }
    update();
}

void KRHeaderContainerView::setTitle(const QString& title)
{
    m_headerString = title;
    update();
}

void KRHeaderContainerView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int h = int(m_headerHeight);
    const QRectF header(1, 0, width() - 2, h);
    painter.drawImage(header, headerImage(m_gradientPair));
    QPen hairline(m_borderColor, 0);
    painter.setPen(hairline);
    painter.drawRect(header.adjusted(0, 0, -1, 0));
    if (!m_headerString.isEmpty()) {
        painter.setFont(m_usedFont);
        // A pale copy one point lower, drawn first so that the black text lies over it.
        painter.setPen(QColor::fromRgbF(1, 1, 1, 0.75));
        painter.drawText(header.translated(0, 1), Qt::AlignCenter, m_headerString);
        painter.setPen(Qt::black);
        painter.drawText(header, Qt::AlignCenter, m_headerString);
    }
    painter.setPen(hairline);
    const qreal right = width() - 1, bottom = height() - 1;
    painter.drawLine(QPointF(0, bottom), QPointF(right, bottom));
    painter.drawLine(QPointF(0, h), QPointF(0, bottom));
    painter.drawLine(QPointF(right, h), QPointF(right, bottom));
}
