// The second process of the store tests. Without arguments: opens every store of the
// service under the inherited temporary root, prints what it found, then makes one change
// to each store. With "call-key-service": asks the served provisioning selector, as
// whatever user it runs as, and prints the answer or the exception's name.
#include "core/protocols/KRApplianceKeyProtocol.h"
#include "core/util/KRConnectionAuthenticator.h"
#include "core/util/KRException.h"
#include "service/core/tests/StoreSummary.h"

#include <QCoreApplication>

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc > 1 && std::string(argv[1]) == "call-key-service") {
        auto connection = Connection::connectionWithRegisteredName(QStringLiteral("KavroService"));
        if (!connection) {
            std::printf("no service\n");
            return 0;
        }
        connection->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
        try {
            const qint32 result = connection->rootProxy<KRApplianceKeyProtocol>()->addDromo(
                QStringLiteral("SERIAL-PEER"), QByteArray("key"), QStringLiteral("root"));
            std::printf("%d\n", result);
        } catch (const KRException& e) {
            std::printf("%s\n", e.name().toUtf8().constData());
        }
        return 0;
    }
    ServiceStores stores;
    std::printf("%s\n", stores.summary().toUtf8().constData());
    std::fflush(stdout);

    stores.config.addUser(QStringLiteral("peer"), QStringLiteral("USER-PEER"));
    stores.config.addDromo(QStringLiteral("SER7"), QByteArray::fromHex("0707"), QStringLiteral("peer"));
    stores.alerts.addAlert(AlertInfo::alertInfoWithClassId(QStringLiteral("Alert.FromPeer"), QVariant(QStringList{})));
    stores.activities.addActivity(KRActivityInfo::activityInfoWithClassId(QStringLiteral("Activity.FromPeer")));
    stores.webUsers.enableWebAccessForBackups(false);
    KRProblemFileInfo file;
    file.setFilePath(QStringLiteral("/peer/file"));
    file.setProblemType(1);
    stores.problemFiles.updateProblemFiles({file}, QStringLiteral("502"));
    stores.dataStore.setDiskFull(false, ServiceStores::kSerial);
    return 0;
}
