/*
 * Handles what concerns the client as a whole: application-wide keys, the order of its windows,
 * the About panel, the user guide and the requests to show the main or preferences window. An
 * event filter on the QApplication object feeds it; key presses go to sendEvent, and windows being
 * shown or activated go to noteWindowInFront. That method keeps two lists, one by latest use and
 * one by first appearance, from which the window queries and activateIgnoringOtherApps work. The
 * QApplication has to exist before the first getInstance call, as the filter is installed in the
 * constructor.
 */
#include "client/shell/KRApplication.h"

#include "client/controls/ImageFactory.h"
#include "client/controls/KRAlertPanel.h"
#include "client/controls/KRWindowPlacement.h"
#include "client/shell/KRLinkOpener.h"
#include "client/shell/KRLocalizedFormat.h"
#include "client/shell/KRShellHooks.h"
#include "client/shell/KRStatusbarAccessPoint.h"
#include "client/shell/ServiceAccessPoint.h"
#include "client/shell/UserPreferences.h"
#include "core/protocols/KRConnectionProtocol.h"
#include "core/util/KRComputerUtils.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/ipc/DistributedNotificationCenter.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QSaveFile>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

#include <unistd.h>

KR_DEFINE_LOGGER("KRApplication")

namespace {
// Names both the installed guide and the copy written to the user's folder.
const QString kManualName = QStringLiteral("Kavro Manual for Macintosh 2.2.html");

QLabel* fieldLabel(const QString& accessibleName, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setAccessibleName(accessibleName);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The appliance's texts are shown as they are, never as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}
}

KRApplication* KRApplication::getInstance()
{
    // Main thread only, created at start and kept until the process ends.
    static KRApplication* instance = new KRApplication;
    return instance;
}

KRApplication::KRApplication()
{
    // The constructor runs once per process, so if there is no application object yet, the filter
    // is not installed later either.
    if (qApp)
        qApp->installEventFilter(this);
    // The status item of this user asks for the preferences window.
    DistributedNotificationCenter::defaultCenter()->addObserver(
        QStringLiteral("Kavro.shouldOpenPreferencesWindow%1").arg(KRComputerUtils::getCurrentConsoleUserUID()),
        [this](const DistributedNotificationCenter::Notification&) { onPreferences(); }, {::getuid()});
}

bool KRApplication::eventFilter(QObject* watched, QEvent* event)
{
    // A true result ends the delivery of the key press, so the widget it was meant for does not
    // see a key handled here.
    if (event->type() == QEvent::KeyPress)
        return sendEvent(watched, static_cast<QKeyEvent*>(event));
    // The filter also sees events of objects that are not widgets, such as QWindow, so the type is
    // checked before the cast. These events are noted and then delivered as usual.
    if ((event->type() == QEvent::WindowActivate || event->type() == QEvent::Show) && watched->isWidgetType())
        noteWindowInFront(static_cast<QWidget*>(watched));
    return false;
}

void KRApplication::noteWindowInFront(QWidget* window)
{
    // Windows and dialogs only: menus and tool tips come and go by themselves.
    if (!window->isWindow() || (window->windowType() != Qt::Window && window->windowType() != Qt::Dialog))
        return;
    // Taking the window out before appending it keeps it in the list once, with the latest in
    // front at the end. Entries of deleted windows have become null and go too.
    m_windowOrder.removeIf([window](const QPointer<QWidget>& known) { return !known || known == window; });
    m_windowOrder.append(window);
    m_windowsShown.removeIf([](const QPointer<QWidget>& known) { return !known; });
    // A known window keeps its place here. If A and B are shown and A is activated again,
    // m_windowOrder reads B, A while this list still reads A, B, so the entries of the Windows
    // menu do not jump about.
    if (!m_windowsShown.contains(window))
        m_windowsShown.append(window);
}

QList<QWidget*> KRApplication::windowsMenuWindows() const
{
    QList<QWidget*> windows;
    // Dialogs and the main window are left out. A minimized window still counts as visible in Qt,
    // so it stays listed and orderFront can bring it back.
    for (const QPointer<QWidget>& window : m_windowsShown)
        if (window && window != m_mainWindow && window->isVisible() && window->windowType() == Qt::Window)
            windows.append(window);
    return windows;
}

void KRApplication::orderFront(QWidget* window)
{
    if (!window)
        return;
    // Clears just the minimized flag, so a window that was maximized before comes back maximized.
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

QList<QWidget*> KRApplication::windowsOnScreen() const
{
    QList<QWidget*> windows;
    // Goes from the back to the front: the last window returned is the one most recently shown or
    // activated, which activateIgnoringOtherApps relies on.
    for (const QPointer<QWidget>& window : m_windowOrder)
        if (window && window->isVisible() && !window->isMinimized())
            windows.append(window);
    return windows;
}

bool KRApplication::hasVisibleWindows() const
{
    return !windowsOnScreen().isEmpty();
}

void KRApplication::activateIgnoringOtherApps()
{
    const QList<QWidget*> windows = windowsOnScreen();
    // An active modal widget goes first, since it blocks input to the windows behind it.
    QWidget* front = QApplication::activeModalWidget();
    if (!front && !windows.isEmpty())
        front = windows.last();
    // Raised in their noted order to keep the stacking: with A, B and C, first A, then B, and C
    // last of all, which alone is activated.
    for (QWidget* window : windows)
        if (window != front)
            window->raise();
    if (!front)
        return;
    front->raise();
    front->activateWindow();
    // Shown until the window is active; nothing when it already is.
    QApplication::alert(front);
}

bool KRApplication::sendEvent(QObject* receiver, QKeyEvent* event)
{
    // Repeats from a held key are passed over, so holding a shortcut down posts its notification
    // once.
    if (event->type() != QEvent::KeyPress || event->isAutoRepeat() || event->key() == 0)
        return false;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // Qt reports the Command key as ControlModifier on macOS; elsewhere this is Ctrl. Alt is not
    // looked at, so a shortcut matches with or without it.
    const bool command = modifiers.testFlag(Qt::ControlModifier);
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    const int key = event->key();
    NotificationCenter* center = NotificationCenter::defaultCenter();
    if (command && shift && key == Qt::Key_D) {
        // The event belongs to Qt and is valid during its delivery alone, so an observer must not
        // keep the pointer.
        center->postNotification(QStringLiteral("supportKeyPressedNotification"), event);
        return true;
    }
    if (command && shift && key == Qt::Key_R) {
        center->postNotification(QStringLiteral("switchKVBKeyPressedNotification"), event);
        return true;
    }
    if (command && !shift && key == Qt::Key_T) {
        center->postNotification(QStringLiteral("viewLogsKeyPressedNotification"), event);
        return true;
    }
    if (command && shift && key == Qt::Key_M) {
        center->postNotification(QStringLiteral("forceSynchronization"), nullptr);
        return true;
    }
    if (!shift && key == Qt::Key_Enter) {
        // Enter does what Return does everywhere in the client.
        QKeyEvent replacement(QEvent::KeyPress, Qt::Key_Return, modifiers, event->nativeScanCode(),
                              event->nativeVirtualKey(), event->nativeModifiers(), QStringLiteral("\r"), false,
                              event->count());
        replacement.setTimestamp(event->timestamp());
        // The replacement passes through this filter again. Its key is Key_Return, which matches
        // no case above, so it reaches the receiver and does not loop.
        QCoreApplication::sendEvent(receiver, &replacement);
        return true;
    }
    return false;
}

void KRApplication::orderFrontStandardAboutPanel()
{
    // The panel is built on the first call and kept; the appliance's values are filled in again on
    // each call, as the session may have changed meanwhile.
    if (!m_aboutPanel) {
        m_aboutPanel = new QDialog(nullptr, Qt::Dialog | Qt::WindowCloseButtonHint);
        m_aboutPanel->setObjectName(QStringLiteral("KRAboutPanel"));
        m_aboutPanel->setWindowTitle(tr("KRAboutKavro"));
        m_aboutPanel->setAccessibleName(QStringLiteral("About Kavro"));
        auto* layout = new QVBoxLayout(m_aboutPanel);
        auto* icon = new QLabel(m_aboutPanel);
        icon->setPixmap(QPixmap::fromImage(ImageFactory::getInstance()->genieImage()).scaled(
            64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        icon->setAccessibleName(QStringLiteral("Kavro icon"));
        layout->addWidget(icon, 0, Qt::AlignHCenter);
        m_clientVersion = fieldLabel(QStringLiteral("Client version"), m_aboutPanel);
        m_copyrightText = fieldLabel(QStringLiteral("Copyright"), m_aboutPanel);
        layout->addWidget(m_clientVersion, 0, Qt::AlignHCenter);
        auto* form = new QFormLayout;
        // Takes the members by reference because it creates their labels. The keys are marked with
        // QT_TR_NOOP at the calls, since the translation tools cannot collect a key from the
        // variable given to tr.
        auto addRow = [&](QLabel*& caption, QLabel*& value, const char* key, const QString& name) {
            caption = fieldLabel(name + QStringLiteral(" caption"), m_aboutPanel);
            caption->setText(tr(key));
            value = fieldLabel(name, m_aboutPanel);
            form->addRow(caption, value);
        };
        addRow(m_dromoNameText, m_dromoName, QT_TR_NOOP("KRAboutDromoName"), QStringLiteral("Appliance name"));
        addRow(m_dromoSerialText, m_dromoSerial, QT_TR_NOOP("KRAboutDromoSerial"), QStringLiteral("Appliance serial"));
        addRow(m_dromoSWVersionText, m_dromoSWVersion, QT_TR_NOOP("KRAboutDromoSWVersion"),
               QStringLiteral("Appliance software version"));
        addRow(m_dromoHWVersionText, m_dromoHWVersion, QT_TR_NOOP("KRAboutDromoHWVersion"),
               QStringLiteral("Appliance hardware version"));
        layout->addLayout(form);
        layout->addWidget(m_copyrightText, 0, Qt::AlignHCenter);
        m_clientVersion->setText(KRComputerUtils::getSoftwareVersion());
        m_copyrightText->setText(tr("KRKavroCopyright"));
    }
    fillApplianceFields();
    // Read before the panel is shown: it is placed and centred when it opens, while a panel
    // already open stays where the user moved it.
    const bool wasVisible = m_aboutPanel->isVisible();
    if (!wasVisible)
        KRWindowPlacement::keepInFrontOf(m_aboutPanel, m_mainWindow);
    // The size depends on the texts just filled in, and the centring below depends on the size.
    m_aboutPanel->adjustSize();
    if (!wasVisible && m_aboutPanel->screen()) {
        QRect frame = m_aboutPanel->frameGeometry();
        frame.moveCenter(m_aboutPanel->screen()->availableGeometry().center());
        m_aboutPanel->move(frame.topLeft());
    }
    m_aboutPanel->show();
    m_aboutPanel->raise();
    m_aboutPanel->activateWindow();
}

void KRApplication::fillApplianceFields()
{
    try {
        ServiceAccessPoint* service = ServiceAccessPoint::getInstance();
        // Without a started session the code falls through to the loop at the end, just as it does
        // after an exception.
        if (service->forward(&KRConnectionProtocol::isSessionStarted)) {
            const std::optional<KRKavroConfiguration> dromo = service->forward(&KRConnectionProtocol::getSelectedDromo);
            if (!dromo)
                throw KRException(QStringLiteral("NSInternalInconsistencyException"), QStringLiteral("no appliance"));
            // The software version text is "first-second" and is shown "second-first".
            const QStringList parts = dromo->getSoftSerial().split(QLatin1Char('-'));
            // Checked before the two parts are used. A text of "5.1-1234" is shown as "1234-5.1";
            // without a hyphen there is no second part, and the fields read unavailable.
            if (parts.size() < 2)
                throw KRException(QStringLiteral("NSRangeException"), QStringLiteral("software version without -"));
            m_dromoName->setText(dromo->getHumanName());
            m_dromoName->setToolTip(KRLocalizedFormat::plainToolTip(dromo->getHumanName()));
            m_dromoSerial->setText(QStringLiteral("S%1").arg(dromo->getMacAddress().toUpper()));
            m_dromoSWVersion->setText(QStringLiteral("%1-%2").arg(parts.at(1), parts.at(0)));
            m_dromoHWVersion->setText(dromo->getHardVersion());
            return;
        }
    } catch (const KRException&) {
        // Every field then reads unavailable.
    }
    for (QLabel* field : {m_dromoName, m_dromoSerial, m_dromoSWVersion, m_dromoHWVersion})
        field->setText(tr("KRUnavailable"));
}

QString KRApplication::userGuidePath()
{
    // An installed guide is preferred, and nothing is written then.
    const QString installed = Paths::location(Paths::ShareFolder) + QStringLiteral("/Help/") + kManualName;
    if (QFileInfo::exists(installed))
        return installed;
    // The copy of the program's resources, written whole before the browser opens it.
    Q_INIT_RESOURCE(shell);
    const QString folder = Paths::location(Paths::UserSupportFolder) + QStringLiteral("/Help");
    QDir().mkpath(folder);
    // Gives the user's support folder to its owner alone; the owner's execute right is needed to
    // enter it.
    QFile::setPermissions(Paths::location(Paths::UserSupportFolder),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile source(QStringLiteral(":/shell/help/userguide.html"));
    QSaveFile target(folder + QLatin1Char('/') + kManualName);
    // The guide is copied to a real file because a browser cannot open a path inside the program's
    // resources.
    if (!source.open(QIODevice::ReadOnly) || !target.open(QIODevice::WriteOnly)) {
        KR_LOG_ERROR(QStringLiteral("Cannot write the user guide to %1").arg(target.fileName()));
        return QString();
    }
    target.write(source.readAll());
    // QSaveFile puts the file in place at commit, which also fails after an earlier write error. A
    // failed attempt therefore leaves an existing copy as it was.
    if (!target.commit()) {
        KR_LOG_ERROR(QStringLiteral("Cannot write the user guide to %1").arg(target.fileName()));
        return QString();
    }
    return target.fileName();
}

QString KRApplication::showHelp()
{
    const QString path = userGuidePath();
    // An empty path means the guide could not be provided: nothing is opened, and the caller sees
    // the empty result.
    if (!path.isEmpty())
        KRLinkOpener::openFile(path);
    return path;
}

void KRApplication::onWindowKavro()
{
    // Until the software setup has been seen, the main window is not brought forward and the user
    // is told to finish the setup.
    if (!UserPreferences::getInstance()->getSoftwareSetupWasSeen()) {
        RunAlertPanel(tr("KRKavroSetup"), tr("KRKavroSetupMustFinish"), tr("KROk"), QString(), QString(),
                      ImageFactory::getInstance()->genieImage());
        return;
    }
    orderFront(m_mainWindow);
}

void KRApplication::onPreferences()
{
    // Without a preferences panel in this build the request has no effect.
    if (const auto& show = KRShellHooks::getInstance()->showPreferences)
        show();
    // Called whether or not a preferences panel was shown.
    KRStatusbarAccessPoint::getInstance()->clientOpened();
}
