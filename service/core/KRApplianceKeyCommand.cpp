/*
 * Runs the command line that stores and lists appliance keys, for root only. Adding a key checks
 * the input, then hands it to the running service over a connection, or changes the configuration
 * directly when nobody serves the name. Both ways end in the same result codes, which become a
 * message and an exit status. Listing reads Config.plist itself and does not ask the service.
 */
#include "service/core/KRApplianceKeyCommand.h"

#include "core/protocols/KRApplianceKeyProtocol.h"
#include "core/util/KRConnectionAuthenticator.h"
#include "core/util/KRException.h"
#include "platform/Paths.h"
#include "platform/ipc/Connection.h"
#include "service/core/KRApplianceKeyService.h"
#include "service/core/ServiceConfig.h"

#include <QDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kUsage = "usage: kavro-appliance-key add USER SERIAL   (the key as hex on standard input)\n"
                           "       kavro-appliance-key list\n";

QString resultText(qint32 result, const QString& userName, const QString& serial)
{
    switch (result) {
    case KRApplianceKeyAdded:
        return QStringLiteral("Added appliance %1 for user %2.").arg(serial, userName);
    case KRApplianceKeyAlreadyPresent:
        return QStringLiteral("User %1 already has this key for appliance %2.").arg(userName, serial);
    case KRApplianceKeyKeptExisting:
        return QStringLiteral("User %1 already has a different key for appliance %2; the stored key was kept.")
            .arg(userName, serial);
    case KRApplianceKeyUnknownUser:
        return QStringLiteral("%1 is not a local user.").arg(userName);
    case KRApplianceKeyInvalidArgument:
        return QStringLiteral("The appliance serial and the key must not be empty.");
    case KRApplianceKeySaveFailed:
        return QStringLiteral("Config.plist could not be written.");
    default:
        // Reached when the service answers with a code this command does not know.
        return QStringLiteral("Unexpected answer %1.").arg(result);
    }
}

qint32 addOffline(const QString& serial, const QByteArray& key, const QString& userName)
{
    const QString folder = Paths::location(Paths::ProductSupportFolder);
    // The folder may not exist yet if the service has never run here.
    if (!QDir().mkpath(folder))
        return KRApplianceKeySaveFailed;
    ServiceConfig config(folder);
    KRApplianceKeyService service(&config);
    // This stays the answer if the lock call returns without having run the function.
    qint32 result = KRApplianceKeySaveFailed;
    config.withFileLock([&] { result = service.addDromo(serial, key, userName); });
    return result;
}

int add(const QString& userName, const QString& serial, const QByteArray& input, QTextStream& out, QTextStream& err)
{
    // Input is checked before any connection is made, so bad input gets the same message whether
    // or not the service runs.
    const QByteArray key = KRApplianceKeyCommand::keyFromHex(input);
    if (key.isNull()) {
        err << "kavro-appliance-key: the key on standard input must be an even number of hex digits.\n";
        return 1;
    }
    if (serial.trimmed().isEmpty()) {
        err << "kavro-appliance-key: the appliance serial must not be empty.\n";
        return 1;
    }
    if (!KRApplianceKeyService::isLocalUser(userName)) {
        err << "kavro-appliance-key: " << userName << " is not a local user.\n";
        return 1;
    }

    qint32 result;
    // Only a name nobody serves means the service is stopped; any other failure must not
    // lead to a change behind a running service's back.
    if (auto connection = Connection::connectionWithRegisteredName(KRApplianceKeyCommand::serviceName())) {
        try {
            connection->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
            result = connection->rootProxy<KRApplianceKeyProtocol>()->addDromo(serial, key, userName);
        } catch (const KRException& e) {
            err << "kavro-appliance-key: KavroService refused the request: " << e.name() << ": " << e.reason() << "\n";
            // A refusal ends the command here and does not fall through to addOffline().
            return 1;
        }
        connection->invalidate();
    } else {
        result = addOffline(serial, key, userName);
    }

    const QString text = resultText(result, userName, serial);
    // A key that is already stored counts as success, so running the same command twice gives 0
    // both times. A different stored key gives 1.
    if (result == KRApplianceKeyAdded || result == KRApplianceKeyAlreadyPresent) {
        out << text << "\n";
        return 0;
    }
    err << "kavro-appliance-key: " << text << "\n";
    return 1;
}

int list(QTextStream& out, QTextStream& err)
{
    const QString fileName = QDir(Paths::location(Paths::ProductSupportFolder)).filePath(QStringLiteral("Config.plist"));
    QString error;
    const auto users = ServiceConfig::readUsers(fileName, &error);
    if (!users) {
        err << "kavro-appliance-key: " << fileName << " cannot be read: " << error << "\n";
        return 1;
    }
    for (const User& user : *users) {
        out << user.getUserName() << " (user id " << user.getUserId() << ")\n";
        for (const Dromo& dromo : user.getDromos())
            out << "  " << dromo.getDromo() << (dromo.wasUserDisconnected() ? "  disconnected" : "  connected") << "\n";
    }
    return 0;
}

} // namespace

QString KRApplianceKeyCommand::serviceName()
{
    return QStringLiteral("KavroService");
}

QByteArray KRApplianceKeyCommand::keyFromHex(const QByteArray& text)
{
    // Trimming removes the line end that usually follows piped text: "0a1f" and a newline give the
    // two bytes 0a and 1f, while "0a1" is refused for its odd length.
    const QByteArray digits = text.trimmed();
    if (digits.isEmpty() || digits.size() % 2 != 0)
        return {};
    // QByteArray::fromHex() skips characters that are not hex digits, so without this check a
    // typing error would give a shorter key instead of a refusal. The cast is needed because
    // isxdigit() is undefined for negative values.
    for (const char c : digits)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return {};
    return QByteArray::fromHex(digits);
}

int KRApplianceKeyCommand::run(const QStringList& arguments, const QByteArray& input, QTextStream& out,
                               QTextStream& err)
{
    // The effective user id counts, so the command also works through sudo.
    if (::geteuid() != 0) {
        err << "kavro-appliance-key: only root may provision appliance keys.\n";
        return 1;
    }
    // The counts leave out the program's name; a surplus argument, as in "list x", leads to the
    // usage text.
    if (arguments.size() == 3 && arguments.at(0) == QLatin1String("add"))
        return add(arguments.at(1), arguments.at(2), input, out, err);
    if (arguments.size() == 1 && arguments.at(0) == QLatin1String("list"))
        return list(out, err);
    err << kUsage;
    return 1;
}
