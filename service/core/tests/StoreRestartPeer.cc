// The second process of the restart test: opens every store of the service under the
// inherited temporary root, prints what it found, then makes one change to each store.
#include "service/core/tests/StoreSummary.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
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
