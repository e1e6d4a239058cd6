/*
 * Composes the window's background as one image and installs it as the palette's Window brush. The
 * constructor, setFrame and resizeEvent all lead to windowDidResize, which asks
 * sizedPolishedBackground for an image of the current size. That image is built in layers: a fill
 * colour, the side edges, the top and bottom strips, and the corners last.
 */
#include "client/controls/PolishedWindow.h"

#include "client/controls/ImageFactory.h"
#include "client/controls/KRDesignSpace.h"

#include <QPainter>
#include <QToolBar>

PolishedWindow::PolishedWindow(QWidget* parent) : QMainWindow(parent)
{
    setAutoFillBackground(true);
    windowDidResize();
}

QImage PolishedWindow::sizedPolishedBackground(QSize size)
{
    ImageFactory* images = ImageFactory::getInstance();
    auto image = [images](const char* name) { return images->imageFromBundle(QString::fromLatin1(name)); };
    const QImage bottomLeft = image("flat_bottom_left"), bottomMiddle = image("flat_bottom_middle"),
                 bottomRight = image("flat_bottom_right"), topLeft = image("flat_top_left"),
                 topMiddle = image("flat_top_middle"), topRight = image("flat_top_right"),
                 middleLeft = image("middle_left"), middleRight = image("middle_right");
    // A QImage of zero width or height is null and cannot be painted on, so each side is at least
    // 1.
    const int W = std::max(size.width(), 1), H = std::max(size.height(), 1);
    // Strips at least 300 wide, so a small window still cuts them from the same pattern.
    auto strip = [W](const QImage& pattern) {
        QImage s(std::max(W, 300), std::max(pattern.height(), 1), QImage::Format_ARGB32_Premultiplied);
        s.fill(Qt::transparent);
        QPainter p(&s);
        if (!pattern.isNull())
            p.fillRect(s.rect(), QBrush(pattern));
        return s;
    };
    const QImage top = strip(topMiddle), bottom = strip(bottomMiddle);

    QImage result(W, H, QImage::Format_ARGB32_Premultiplied);
    // The top strip's first pixel colours whatever no image covers.
    result.fill(topMiddle.isNull() ? QColor(Qt::lightGray) : topMiddle.pixelColor(0, 0));
    QPainter p(&result);
    // Rectangles of the design, measured up from the bottom edge.
    auto place = [H](double x, double y, double w, double h) {
        return KRDesignSpace::toWidget(QRectF(x, y, w, h), H);
    };
    p.drawImage(place(0, 0, middleLeft.width(), H), middleLeft);
    // Placed one pixel to the right, so the image's last column is cut off: with W 400 and an
    // image 10 wide it starts at 391 and would end at column 400, while the last one is 399.
    p.drawImage(place(W - middleRight.width() + 1, 0, middleRight.width(), H), middleRight);
    const int bottomWidth = W - bottomLeft.width() - bottomRight.width();
    // The strip fills the gap between the corners and is skipped when they meet or overlap. Its
    // source is the lowest rows of the strip, as many as the left corner is high.
    if (bottomWidth > 0)
        p.drawImage(place(bottomLeft.width(), 0, bottomWidth, bottomLeft.height()), bottom,
                    QRectF(0, bottom.height() - bottomLeft.height(), bottomWidth, bottomLeft.height()));
    // Corners come after edges and strips, covering the ends of both.
    p.drawImage(place(0, 0, bottomLeft.width(), bottomLeft.height()), bottomLeft);
    p.drawImage(place(W - bottomRight.width(), 0, bottomRight.width(), bottomRight.height()), bottomRight);
    const int topWidth = W - topLeft.width() - topRight.width();
    if (topWidth > 0)
        p.drawImage(place(topLeft.width(), H - topLeft.height(), topWidth, topLeft.height()), top,
                    QRectF(0, top.height() - topLeft.height(), topWidth, topLeft.height()));
    p.drawImage(place(0, H - topLeft.height(), topLeft.width(), topLeft.height()), topLeft);
    p.drawImage(place(W - topRight.width(), H - topRight.height(), topRight.width(), topRight.height()), topRight);
    return result;
}

void PolishedWindow::setMinSize(QSize size)
{
    setMinimumSize(std::max(size.width(), 150), std::max(size.height(), 150));
}

void PolishedWindow::setFrame(const QRect& frame, bool display)
{
    // Read by windowDidResize, also when setGeometry reaches it through resizeEvent, so it is set
    // first and cleared last.
    forceDisplay = display;
    setGeometry(frame);
    // A mere move sends no resize event, so the background is refreshed here in any case.
    windowDidResize();
    forceDisplay = false;
}

void PolishedWindow::setToolbar(QToolBar* toolbar)
{
    toolbar->setMovable(false);
    toolbar->setStyleSheet(QStringLiteral("QToolBar { border: none; background: transparent; }"));
    addToolBar(toolbar);
}

void PolishedWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    windowDidResize();
}

void PolishedWindow::windowDidResize()
{
    // Starts from the current palette so that its other roles are kept.
    QPalette p = palette();
    p.setBrush(QPalette::Window, QBrush(sizedPolishedBackground(size())));
    setPalette(p);
    if (forceDisplay && isVisible())
        repaint();
}
