/*
 * Sizes and places a dialog, blocks in exec during a modal session and passes the end code through
 * endCode. A sheet is lent to its parent window for the run and detached again afterwards.
 */
#include "client/controls/KRDialogRun.h"

#include "platform/RunLoop.h"

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>

namespace {

// A window given a size keeps it; the others take their contents' size.
void fitToContents(QDialog* window)
{
    if (window->testAttribute(Qt::WA_Resized))
        window->resize(window->size().expandedTo(window->minimumSizeHint()));
    else
        window->adjustSize();
}

int endCode(int code, KRDialogRun::EndCodes codes)
{
    // Under OkOrCancel a code of 2 becomes 0; under AnyCode it stays 2.
    return codes == KRDialogRun::OkOrCancel && code != 1 ? 0 : code;
}

}

int KRDialogRun::runModal(QDialog* window, EndCodes codes)
{
    fitToContents(window);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
    window->setWindowModality(Qt::ApplicationModal);
    window->raise();
    // Lives until the function returns, so it spans the whole exec.
    RunLoop::ModalSession session;
    return endCode(window->exec(), codes);
}

int KRDialogRun::runSheet(QDialog* window, QWidget* parent, EndCodes codes)
{
    if (!parent)
        return runModal(window, codes);
    // Parented for the run only: the controller owns its window.
    const Qt::WindowFlags flags = window->windowFlags();
    // setParent hides the window and resets its position, so sizing and moving come after it.
    window->setParent(parent, flags | Qt::Dialog);
    window->setWindowModality(Qt::WindowModal);
    fitToContents(window);
    const QRect above = parent->frameGeometry();
    // Centred across the parent, 24 pixels below the top of its frame.
    window->move(above.center().x() - window->width() / 2, above.top() + 24);
    int code = 0;
    {
        RunLoop::ModalSession session;
        code = window->exec();
    }
    window->hide();
    // Detaching restores the original flags and keeps the parent from deleting the window with its
    // children.
    window->setParent(nullptr, flags);
    return endCode(code, codes);
}
