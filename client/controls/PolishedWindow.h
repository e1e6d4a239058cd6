#pragma once

#include <QImage>
#include <QMainWindow>

class QToolBar;

// A window whose background is composed from the client's images (corners, tiled top and
// bottom strips, side edges) at the window's size, again after every resize.
class PolishedWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit PolishedWindow(QWidget* parent = nullptr);

    // The background for a window of that size.
    static QImage sizedPolishedBackground(QSize size);
    // Each dimension raised to at least 150.
    void setMinSize(QSize size);
    // Moves and resizes, repainting at once at the new size.
    void setFrame(const QRect& frame, bool display);
    void setToolbar(QToolBar* toolbar);
    bool isFlat() const { return _flat; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void windowDidResize();

    bool _flat = true;
    bool forceDisplay = false;
};
