/*
 * Builds one share row, with icon, header and details inside a gradient view, and keeps its parts
 * in place. loadViews() has to run first, because the setters use the views without checking them.
 * Width changes arrive through the event filter, which refits header and details. Height changes
 * go through resizeShareView(), which stacks the parts and then has the delegate lay out its
 * outline.
 */
#include "client/views/KRCommonShareController.h"

#include "client/controls/KRGradientView.h"
#include "client/views/KRCommonShareDetailsView.h"
#include "client/views/KRCommonShareHeaderView.h"
#include "client/views/KRShareRowOwner.h"
#include "core/util/NSCatFileManager.h"

#include <QEvent>
#include <QLabel>
#include <QResizeEvent>

#include <cmath>

namespace {
// Where header and details start in the row: right of the share's icon.
constexpr int kContentX = 44;
}

KRCommonShareController::~KRCommonShareController()
{
    // The row view goes with its controller, out of whatever outline shows it; its events no
    // longer reach the half-destroyed controller.
    if (m_shareView)
        m_shareView->removeEventFilter(this);
    // Deleting null does nothing, so a row that was never loaded needs no case of its own. The
    // icon, header and details are its children and go with it.
    delete m_shareView.data();
}

void KRCommonShareController::loadViews(KRCommonShareDetailsView* detailsView)
{
    m_shareView = new KRGradientView;
    m_shareView->resize(400, 60);
    m_shareView->setHighlightOffset(2);
    m_shareView->setAccessibleName(QStringLiteral("share row"));
    m_shareImage = new QLabel(m_shareView);
    m_shareImage->setGeometry(8, 6, 32, 32);
    m_shareImage->setScaledContents(true);
    m_shareImage->setAccessibleName(QStringLiteral("share icon"));
    m_shareHeaderView = new KRCommonShareHeaderView(m_shareView);
    m_shareHeaderView->setShareImageView(m_shareImage);
    m_shareHeaderView->move(kContentX, 0);
    m_shareDetailsView = detailsView;
    m_shareDetailsView->setParent(m_shareView);
    m_shareDetailsView->setDelegate(this);
    m_shareDetailsView->setGeometry(kContentX, 26, 340, 20);
    // Installed only after the header and details are set, as eventFilter() uses both.
    m_shareView->installEventFilter(this);
    resizeShareView();
}

bool KRCommonShareController::eventFilter(QObject* watched, QEvent* event)
{
    // The type first: a row view that its outline is destroying still sends other events.
    if (event->type() == QEvent::Resize && watched == m_shareView) {
        const auto* resize = static_cast<QResizeEvent*>(event);
        // A change of height alone is ignored, so the resize made by resizeShareView(), which
        // keeps the width and places the parts itself, causes no second pass here.
        if (resize->size().width() != resize->oldSize().width()) {
            // Leaves 4 pixels free at the right: a row 400 wide with the details at 44 gives 352.
            const int width = resize->size().width() - m_shareDetailsView->x() - 4;
            m_shareHeaderView->resize(width, m_shareHeaderView->height());
            m_shareDetailsView->resize(width, m_shareDetailsView->height());
            // The status lines are as wide as the details.
            m_shareDetailsView->resizeControls();
            m_shareHeaderView->resizeControls();
        }
    }
    return QObject::eventFilter(watched, event);
}

void KRCommonShareController::setShareName(const QString& name)
{
    const QString local = NSCatFileManager::convertFromWindowsLegalPath(name);
    // A name that would not decode to a single local name is shown as it came.
    m_shareHeaderView->setShareName(QStringLiteral(":^") + (local.isNull() ? name : local), QStringLiteral(":^"));
}

void KRCommonShareController::setShareImage(const QPixmap& image)
{
    m_shareHeaderView->setShareImage(image);
}

void KRCommonShareController::setProgress(double percent)
{
    m_shareHeaderView->setProgress(percent);
}

double KRCommonShareController::progress() const
{
    return m_shareHeaderView->progress();
}

void KRCommonShareController::setIsProgressHidden(bool hidden)
{
    m_shareHeaderView->setIsProgressHidden(hidden);
}

bool KRCommonShareController::isProgressHidden() const
{
    return m_shareHeaderView->isProgressHidden();
}

void KRCommonShareController::setProgressLabelColor(const QColor& color)
{
    m_shareHeaderView->setProgressLabelColor(color);
}

void KRCommonShareController::setProgressFillColor(const QColor& color)
{
    m_shareHeaderView->setProgressFillColor(color);
}

void KRCommonShareController::setIsDoingUpload(bool doingUpload)
{
    // Colours are set only when the flag flips, so repeated calls with the same value keep colours
    // chosen since.
    if (doingUpload != m_isDoingUpload) {
        setProgressLabelColor(Qt::white);
        setProgressFillColor(uploadFillColor());
    }
    m_isDoingUpload = doingUpload;
}

void KRCommonShareController::refreshHeaderView()
{
    m_shareHeaderView->resizeControls();
}

void KRCommonShareController::setCalculatedWidth(double width)
{
    // A width of 400 with the details at 44 gives 341, which is 11 less than the width the layout
    // uses.
    m_shareDetailsView->setCalculatedWidth(width - m_shareDetailsView->x() - 4 - 11);
}

void KRCommonShareController::setFontSize(int size)
{
    // The widths are read before the fonts change, so the resizing below keeps them. The header is
    // set 2 larger than the details: size 11 gives it 13.
    const int detailsWidth = int(std::trunc(double(m_shareDetailsView->width())));
    const int detailsHeight = int(std::trunc(m_shareDetailsView->computeHeightUsingFontSize(size, false)));
    const int headerWidth = int(std::trunc(double(m_shareHeaderView->width())));
    const int headerHeight = int(std::trunc(m_shareHeaderView->computeHeightUsingFontSize(size + 2, true)));
    m_shareDetailsView->setFontSize(size);
    m_shareHeaderView->setFontSize(size + 2);
    m_shareHeaderView->resize(headerWidth, headerHeight);
    // On true the method ends here, without setting the details' new height or laying out the row
    // itself.
    if (m_shareDetailsView->resizeShareUsersListTextField())
        return;
    m_shareDetailsView->resize(detailsWidth, detailsHeight);
    resizeShareView();
}

void KRCommonShareController::resizeShareView()
{
    const int hh = m_shareHeaderView->height();
    const int dh = m_shareDetailsView->height();
    const int w = m_shareView->width();
    const int x = m_shareDetailsView->x();
    const int b = int(m_shareView->getBottomOffset());
    // The 4 is 2 above the header and 2 between header and details. With heights 24 and 20 and an
    // offset of 6, the row is 54 high, the header starts at 2 and the details at 28.
    const int rowHeight = hh + dh + 4 + b;
    m_shareView->resize(w, rowHeight);
    // Measured from the bottom, the details sit b up and the header 2 above them.
    m_shareDetailsView->move(x, rowHeight - b - dh);
    m_shareHeaderView->move(x, rowHeight - (dh + 2 + b) - hh);
    m_shareHeaderView->resize(w - x - 4, hh);
    m_shareDetailsView->resize(w - x - 4, dh);
    // Comes last so the outline sees the final row height. A delegate that is null or no
    // KRShareRowOwner is skipped.
    if (auto* owner = dynamic_cast<KRShareRowOwner*>(m_delegate.data()))
        owner->resizeShareOutlineView();
}
