// KavroStatusItem: the tray icon of every user's session.
#include "core/util/KRConstants.h"
#include "core/util/KRLoggerCfg.h"
#include "statusitem/StatusbarObject.h"

#include <QApplication>

int main(int argc, char** argv)
{
    KRLoggerCfg::initLogger(kKavroStatusItemName, false);
    QApplication app(argc, argv);
    // No window: closing a menu must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);
    const std::shared_ptr<StatusbarObject> statusbarObject = StatusbarObject::statusBarObject();
    QApplication::exec();
    return 0;
}
