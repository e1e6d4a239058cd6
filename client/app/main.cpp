// The desktop client. Its composition lives in KRClientStart so that tests run the same code.
#include "client/app/KRClientStart.h"

#include <QApplication>

#include <csignal>

int main(int argc, char** argv)
{
    // A peer that goes away must not end the client.
    std::signal(SIGPIPE, SIG_IGN);
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Kavro"));
    int exitStatus = 0;
    if (!KRClientStart::start(&exitStatus))
        return exitStatus;
    return app.exec();
}
