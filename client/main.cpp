// The desktop client. Its start-up lives in the shell so that tests run the same code.
#include "client/shell/KRClientStart.h"

#include <QApplication>

#include <csignal>

int main(int argc, char** argv)
{
    // A peer that goes away must not end the client.
    std::signal(SIGPIPE, SIG_IGN);
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Kavro"));
    KRClientStart::start();
    return app.exec();
}
