#include "uninstaller/ui/UninstallerController.h"

#include "core/util/KRException.h"
#include "installer/ui/KRAlertPanel.h"
#include "uninstaller/UninstallerProcess.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kTitle = QStringLiteral("Kavro Uninstaller");

}

UninstallerController::UninstallerController(QObject* parent) : QObject(parent)
{
    m_window = new QWidget();
    m_window->setWindowTitle(kTitle);
    m_window->setObjectName(QStringLiteral("UninstallerWindow"));
    m_window->resize(560, 340);
    m_window->setMinimumSize(560, 200);
    m_window->setAutoFillBackground(true);
    QPalette palette = m_window->palette();
    palette.setColor(QPalette::Window, Qt::white);
    m_window->setPalette(palette);
    m_window->installEventFilter(this);

    auto* layout = new QVBoxLayout(m_window);
    layout->addWidget(new QLabel(QStringLiteral("<h2>Kavro Uninstaller</h2>")));
    for (const QString& line :
         {QStringLiteral("The Kavro programs, the backup services and the status item will be removed from this computer."),
          QStringLiteral("The links to Kavro and its desktop entry go too."),
          QStringLiteral("The settings of your backed-up folders are kept for a later installation."),
          QStringLiteral("Your files and their backups on the appliance are not touched.")}) {
        auto* text = new QLabel(line);
        text->setWordWrap(true);
        m_texts << text;
        layout->addWidget(text);
    }
    m_textProblemPaths = new QLabel(QStringLiteral("These files and folders could not be removed:"));
    m_textProblemPaths->setVisible(false);
    layout->addWidget(m_textProblemPaths);
    m_fileList = new QListWidget();
    m_fileList->setAccessibleName(QStringLiteral("Path"));
    m_fileList->setVisible(false);
    layout->addWidget(m_fileList, 1);
    m_progress = new QProgressBar();
    m_progress->setRange(0, 1000);
    m_progress->setValue(0);
    m_progress->setAccessibleName(QStringLiteral("Uninstall progress"));
    layout->addWidget(m_progress);
    layout->addStretch();

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"));
    m_uninstallButton = new QPushButton(QStringLiteral("Uninstall"));
    m_okButton = new QPushButton(QStringLiteral("OK"));
    for (QPushButton* button : {m_cancelButton, m_uninstallButton, m_okButton}) {
        button->setAccessibleName(button->text());
        buttons->addWidget(button);
    }
    m_uninstallButton->setDefault(true);
    m_okButton->setVisible(false);
    layout->addLayout(buttons);
    connect(m_uninstallButton, &QPushButton::clicked, this, &UninstallerController::onUninstall);
    connect(m_cancelButton, &QPushButton::clicked, this, &UninstallerController::onCancel);
    connect(m_okButton, &QPushButton::clicked, this, &UninstallerController::quit);
}

UninstallerController::~UninstallerController()
{
    delete m_window;
}

void UninstallerController::onUninstall()
{
    m_uninstallButton->setEnabled(false);
    m_cancelButton->setEnabled(false);
    try {
        UninstallerProcess process;
        process.runUninstall([this](double fraction) {
            m_progress->setValue(int(fraction * m_progress->maximum()));
            m_progress->repaint();
        });
        m_problemPaths = process.getProblemPaths();
    } catch (const KRException& exception) {
        if (!exception.reason().isEmpty())
            RunAlertPanel(kTitle, exception.reason(), QStringLiteral("Ok"));
    }
    if (m_problemPaths.isEmpty()) {
        quit();
        return;
    }
    m_progress->setVisible(false);
    for (QLabel* text : m_texts)
        text->setVisible(false);
    m_uninstallButton->setVisible(false);
    m_cancelButton->setVisible(false);
    m_fileList->clear();
    m_fileList->addItems(m_problemPaths);
    m_fileList->setVisible(true);
    m_textProblemPaths->setVisible(true);
    m_okButton->setVisible(true);
}

void UninstallerController::onCancel()
{
    quit();
}

void UninstallerController::quit()
{
    m_quitting = true;
    emit quitRequested();
}

bool UninstallerController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::Close && !m_quitting) {
        if (RunAlertPanel(kTitle, QStringLiteral("Quit Uninstaller?"), QStringLiteral("No"), QStringLiteral("Yes")) == 0)
            quit();
        else
            event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
