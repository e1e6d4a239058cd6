// GetKavroInfo: writes the support report to the desktop. With --batch it writes it
// without a window and ends when the archive is made (status 0) or could not be (1).
#include "platform/TestRootTrust.h"
#include "report/GetKavroInfoController.h"
#include "report/KRReportGenerator.h"

#include <QApplication>
#include <QCoreApplication>

#include <log4cxx/basicconfigurator.h>

#include <cstring>

int main(int argc, char** argv)
{
    if (!TestRootTrust::mayRunAsRoot("GetKavroInfo"))
        return 1;
    log4cxx::BasicConfigurator::configure();
    const bool batch = argc > 1 && std::strcmp(argv[1], "--batch") == 0;
    if (batch) {
        QCoreApplication application(argc, argv);
        KRReportGenerator generator;
        QObject::connect(&generator, &KRReportGenerator::reportGenerated, &application, &QCoreApplication::quit,
                         Qt::QueuedConnection);
        generator.generate();
        application.exec();
        generator.wait();
        return generator.getOutcome() == KRReportGenerator::Outcome::Archived ? 0 : 1;
    }
    QApplication application(argc, argv);
    GetKavroInfoController controller;
    QObject::connect(&controller, &GetKavroInfoController::closeRequested, &application, &QApplication::quit);
    controller.awakeFromNib();
    return application.exec();
}
