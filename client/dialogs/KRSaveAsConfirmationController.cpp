#include "client/dialogs/KRSaveAsConfirmationController.h"

#include "client/controls/ImageFactory.h"
#include "platform/RunLoop.h"

#include <QCheckBox>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

std::unique_ptr<KRSaveAsConfirmationController> KRSaveAsConfirmationController::controllerWithTitle(
    const QString& title, const QString& applyLabel, const QString& dontApplyLabel, const QString& message)
{
    return std::make_unique<KRSaveAsConfirmationController>(title, applyLabel, dontApplyLabel, message);
}

KRSaveAsConfirmationController::KRSaveAsConfirmationController(const QString& title, const QString& applyLabel,
                                                               const QString& dontApplyLabel, const QString& message)
    : m_window(std::make_unique<QDialog>())
{
    m_window->setObjectName(QStringLiteral("KRSaveAsConfirmationPanel"));
    m_window->setWindowTitle(title);
    m_window->setAccessibleName(title);

    auto* icon = new QLabel;
    icon->setPixmap(QPixmap::fromImage(ImageFactory::getInstance()->genieImage()).scaled(64, 64, Qt::KeepAspectRatio,
                                                                                        Qt::SmoothTransformation));
    m_messageCaption = new QLabel(title);
    m_messageCaption->setTextFormat(Qt::PlainText);
    m_messageCaption->setWordWrap(true);
    QFont bold = m_messageCaption->font();
    bold.setBold(true);
    m_messageCaption->setFont(bold);
    m_messageCaption->setAccessibleName(tr("KRSFPConfirmationCaption"));
    m_messageContainer = new QLabel(message);
    m_messageContainer->setTextFormat(Qt::PlainText);
    m_messageContainer->setWordWrap(true);
    m_messageContainer->setAccessibleName(tr("KRSFPConfirmationMessage"));
    m_applyToAll = new QCheckBox(tr("KRSFPApplyToAll"));
    m_applyToAll->setAccessibleName(tr("KRSFPApplyToAll"));
    m_stopButton = new QPushButton(tr("KRSFPStop"));
    m_stopButton->setAccessibleName(tr("KRSFPStop"));
    m_dontApplyButton = new QPushButton(dontApplyLabel);
    m_dontApplyButton->setAccessibleName(dontApplyLabel);
    m_applyButton = new QPushButton(applyLabel);
    m_applyButton->setAccessibleName(applyLabel);
    m_applyButton->setDefault(true);

    auto* texts = new QVBoxLayout;
    texts->addWidget(m_messageCaption);
    texts->addWidget(m_messageContainer);
    texts->addWidget(m_applyToAll);
    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addLayout(texts, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_stopButton);
    buttons->addStretch(1);
    buttons->addWidget(m_dontApplyButton);
    buttons->addWidget(m_applyButton);
    auto* layout = new QVBoxLayout(m_window.get());
    layout->addLayout(top);
    layout->addLayout(buttons);
    m_window->setMinimumWidth(460);

    connect(m_applyButton, &QPushButton::clicked, this, &KRSaveAsConfirmationController::onApply);
    connect(m_dontApplyButton, &QPushButton::clicked, this, &KRSaveAsConfirmationController::onDontApply);
    connect(m_stopButton, &QPushButton::clicked, this, &KRSaveAsConfirmationController::onStop);
    connect(m_applyToAll, &QCheckBox::toggled, this, &KRSaveAsConfirmationController::onApplyToAll);
}

KRSaveAsConfirmationController::~KRSaveAsConfirmationController() = default;

int KRSaveAsConfirmationController::runModal()
{
    m_window->adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        m_window->move(screen->availableGeometry().center() - m_window->rect().center());
    m_window->raise();
    RunLoop::ModalSession session;
    // Closing the window stops the restore, as Stop does.
    return m_window->exec();
}

void KRSaveAsConfirmationController::onApply()
{
    m_window->done(m_appliesToAllState == 1 ? 2 : 1);
}

void KRSaveAsConfirmationController::onDontApply()
{
    m_window->done(m_appliesToAllState == 1 ? -2 : -1);
}

void KRSaveAsConfirmationController::onStop()
{
    m_window->done(0);
}

void KRSaveAsConfirmationController::onApplyToAll(bool on)
{
    m_appliesToAllState = on ? 1 : 0;
}
