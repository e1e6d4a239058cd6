#include "client/dialogs/KRSynchronizeConfirmPanelController.h"

#include "client/controls/ImageFactory.h"
#include "platform/RunLoop.h"

#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

std::unique_ptr<KRSynchronizeConfirmPanelController> KRSynchronizeConfirmPanelController::controller()
{
    return std::make_unique<KRSynchronizeConfirmPanelController>();
}

KRSynchronizeConfirmPanelController::KRSynchronizeConfirmPanelController()
    : m_window(std::make_unique<QDialog>())
{
    m_window->setObjectName(QStringLiteral("KRSynchronizeConfirmPanel"));
    m_window->setWindowTitle(tr("KRSCConfirmTitle"));
    m_window->setAccessibleName(tr("KRSCConfirmTitle"));
    auto* icon = new QLabel;
    icon->setPixmap(QPixmap::fromImage(ImageFactory::getInstance()->genieImage()).scaled(64, 64, Qt::KeepAspectRatio,
                                                                                        Qt::SmoothTransformation));
    auto* caption = new QLabel(tr("KRSCConfirmCaption"));
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);
    caption->setAccessibleName(tr("KRSCConfirmCaption"));
    auto* text = new QLabel(tr("KRSCConfirmText"));
    text->setWordWrap(true);
    text->setAccessibleName(tr("KRSCConfirmText"));
    auto* cancel = new QPushButton(tr("KRCancel"));
    cancel->setAccessibleName(tr("KRCancel"));
    auto* synchronize = new QPushButton(tr("KRSCSynchronizeButton"));
    synchronize->setAccessibleName(tr("KRSCSynchronizeButton"));
    synchronize->setDefault(true);

    auto* texts = new QVBoxLayout;
    texts->addWidget(caption);
    texts->addWidget(text);
    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addLayout(texts, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(synchronize);
    auto* layout = new QVBoxLayout(m_window.get());
    layout->addLayout(top);
    layout->addLayout(buttons);
    m_window->setMinimumWidth(440);

    connect(synchronize, &QPushButton::clicked, this, &KRSynchronizeConfirmPanelController::onSyncronize);
    connect(cancel, &QPushButton::clicked, this, &KRSynchronizeConfirmPanelController::onCancel);
}

KRSynchronizeConfirmPanelController::~KRSynchronizeConfirmPanelController() = default;

int KRSynchronizeConfirmPanelController::runModal()
{
    m_window->adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        m_window->move(screen->availableGeometry().center() - m_window->rect().center());
    m_window->raise();
    RunLoop::ModalSession session;
    // Closing the window rejects it: 0, as Cancel.
    return m_window->exec() == 1 ? 1 : 0;
}

void KRSynchronizeConfirmPanelController::onSyncronize()
{
    m_window->done(1);
}

void KRSynchronizeConfirmPanelController::onCancel()
{
    m_window->done(0);
}
