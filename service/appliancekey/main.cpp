// kavro-appliance-key: root-only provisioning of the per-appliance keys in Config.plist.
#include "service/core/KRApplianceKeyCommand.h"
#include "platform/TestRootTrust.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <log4cxx/consoleappender.h>
#include <log4cxx/logger.h>
#include <log4cxx/patternlayout.h>

#include <cstdio>

int main(int argc, char** argv)
{
    // This check stands first, so a refusal ends with exit code 1 before the application object
    // exists or standard input is touched.
    if (!TestRootTrust::mayRunAsRoot("kavro-appliance-key"))
        return 1;
    QCoreApplication application(argc, argv);
    // Only warnings and errors, on standard error, so that "list" prints nothing else.
    auto layout = std::make_shared<log4cxx::PatternLayout>(LOG4CXX_STR("kavro-appliance-key: %p: %m%n"));
    auto appender = std::make_shared<log4cxx::ConsoleAppender>(layout, log4cxx::ConsoleAppender::getSystemErr());
    log4cxx::Logger::getRootLogger()->addAppender(appender);
    log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getWarn());

    QStringList arguments = QCoreApplication::arguments();
    // Drops the program's name, so that the command word stands at index 0. With no word left,
    // value(0) below answers an empty string, where at(0) would be out of range.
    arguments.removeFirst();
    QByteArray input;
    // Reading to the end of standard input would leave "list" waiting at a terminal, so it is done
    // for "add" alone. If the open fails, the command gets empty input.
    if (arguments.value(0) == QLatin1String("add")) {
        QFile in;
        if (in.open(stdin, QIODevice::ReadOnly))
            input = in.readAll();
    }
    QTextStream out(stdout);
    QTextStream err(stderr);
    return KRApplianceKeyCommand::run(arguments, input, out, err);
}
