// KavroStatusItem: the tray icon of every user's session.
#include "core/util/KRConstants.h"
#include "core/util/KRLoggerCfg.h"
#include "statusitem/StatusbarObject.h"

#include <QApplication>

int main(int argc, char** argv)
{
    KRLoggerCfg::initLogger(kKavroStatusItemName, false);
    QApplication app(argc, argv);
    QApplication::setApplicationName(kKavroStatusItemName);
    // The name panels show for the icon.
    QApplication::setApplicationDisplayName(QCoreApplication::translate("StatusbarObject", "Kavro"));
    // No window: closing a menu must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);
    const std::shared_ptr<StatusbarObject> statusbarObject = StatusbarObject::statusBarObject();
    QApplication::exec();
    return 0;
}
