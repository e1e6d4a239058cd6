/*
 * Lays a message and a button over a viewport and keeps them placed by watching that viewport's
 * resize events. The constructor leaves the notice hidden; showFor() sets the text and the button,
 * then measures, shows and raises it.
 */
#include "client/views/KRListingNotice.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

KRListingNotice::KRListingNotice(QWidget* viewport, std::function<void()> askAgain) : QWidget(viewport)
{
    setAccessibleName(QStringLiteral("Listing notice"));
    auto* layout = new QVBoxLayout(this);
    m_message = new QLabel(this);
    m_message->setAccessibleName(QStringLiteral("Listing status"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_askAgain = new QPushButton(tr("KRCCAskAgain"), this);
    m_askAgain->setAccessibleName(m_askAgain->text());
    // The callback is called without a check, so it must not be empty.
    connect(m_askAgain, &QPushButton::clicked, this, [askAgain = std::move(askAgain)] { askAgain(); });
    layout->addWidget(m_message);
    layout->addWidget(m_askAgain, 0, Qt::AlignHCenter);
    viewport->installEventFilter(this);
    followViewport();
    hide();
}

void KRListingNotice::showFor(Reason reason)
{
    switch (reason) {
    case Reason::NotAnswered:
        m_message->setText(tr("KRCCListingNotAnswered"));
        break;
    case Reason::OtherUsersBackup:
        m_message->setText(tr("KRCCOtherUsersBackup"));
        break;
    case Reason::OtherUsersShare:
        m_message->setText(tr("KRCCOtherUsersShare"));
        break;
    }
    // This comes before the measuring because a hidden button takes no room in the layout.
    m_askAgain->setVisible(reason == Reason::NotAnswered);
    followViewport();
    show();
    raise();
}

bool KRListingNotice::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && event->type() == QEvent::Resize)
        followViewport();
    // The event is passed on, so the viewport still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void KRListingNotice::followViewport()
{
    // Only as large as its contents, so that the rows around it can still be clicked.
    const QRect area = parentWidget()->rect();
    // Two thirds of the viewport, or more if the contents need it, but not beyond its edges. In a
    // 600 by 400 viewport with a hint 200 wide, the notice is 400 wide at x 100; if 100 high, it
    // sits at y 100.
    const int width = std::min(area.width(), std::max(sizeHint().width(), area.width() * 2 / 3));
    // The message wraps, so the height depends on the width just chosen; the size hint serves when
    // the layout gives no such height.
    const int height = std::min(area.height(), heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height());
    setGeometry(area.x() + (area.width() - width) / 2, area.y() + (area.height() - height) / 3, width, height);
}
