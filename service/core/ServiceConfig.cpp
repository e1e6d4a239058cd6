/*
 * Holds the client id, the users with their appliance keys and an RSA key pair, and stores them in
 * Config.plist. The ids alone are also kept in Identity.plist, from which they are recovered when
 * the main file is missing or damaged; an older Config file is converted on load. Setters change
 * the memory and then write the whole file. m_lock guards the members and KRFileLock the file,
 * taken in that order; a change that must build on the file's present content goes through
 * withFileLock().
 */
#include "service/core/ServiceConfig.h"

#include "core/util/GuidGenerator.h"
#include "core/util/KRLog.h"
#include "core/util/RSACryptoService.h"
#include "platform/KeyedCoder.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/SequentialCoder.h"
#include "service/core/KRFileLock.h"
#include "core/util/KRStoreFile.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <mutex>

#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <sys/stat.h>

KR_DEFINE_LOGGER("ServiceConfig")

namespace {

const QString kClientIdKey = QStringLiteral("clientId");
const QString kUsersKey = QStringLiteral("users");
const QString kPublicKeyKey = QStringLiteral("publicRSAKey");
const QString kPrivateKeyKey = QStringLiteral("privateRSAKey");
const QString kUserNameKey = QStringLiteral("userName");
const QString kUserIdKey = QStringLiteral("userId");

bool fileExists(const QString& path)
{
    struct stat info {};
    // lstat() looks at the path itself, so a symbolic link counts as existing even if its target
    // is gone. Any failure reads as a missing file.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// The users of an archived list; false when an element is not a User record.
bool usersFromVariant(const QVariant& value, QList<User>* users)
{
    if (value.metaType().id() != QMetaType::QVariantList)
        return false;
    // Collected separately and handed over at the end: a bad element in the middle leaves the
    // caller's list untouched. An empty list is valid.
    QList<User> result;
    for (const QVariant& element : value.toList()) {
        const User* user = codableFromVariant<User>(element);
        if (!user)
            return false;
        result.append(*user);
    }
    *users = result;
    return true;
}

// A text value, or a null text for a missing or mistyped one.
QString textValue(const QVariant& value)
{
    // Null differs from empty here: saveLocked() leaves null texts out of the file, and the RSA
    // getters generate a pair when their half is null.
    return value.metaType().id() == QMetaType::QString ? value.toString() : QString();
}

} // namespace

ServiceConfig* ServiceConfig::getInstance()
{
    static std::mutex creationLock;
    static ServiceConfig* instance = nullptr;
    // The constructor loads the files under this lock, so other threads get the instance only
    // after loading has finished.
    std::lock_guard<std::mutex> guard(creationLock);
    if (!instance)
        instance = new ServiceConfig(Paths::location(Paths::ProductSupportFolder));
    return instance;
}

ServiceConfig::ServiceConfig(const QString& directoryPath)
{
    // The file names must be set first, since load() works on them.
    setDirectoryPath(directoryPath);
    load();
}

// Works with or without a trailing slash. Only the names change; the values in memory stay until
// the next load().
void ServiceConfig::setDirectoryPath(const QString& directoryPath)
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    const QString folder = directoryPath.endsWith(QLatin1Char('/')) ? directoryPath : directoryPath + QLatin1Char('/');
    m_fileName = folder + QStringLiteral("Config.plist");
    m_oldFileName = folder + QStringLiteral("Config");
    m_identityFileName = folder + QStringLiteral("Identity.plist");
    // The remembered identity describes a file in the former folder. If it were kept,
    // keepIdentity() would find nothing new and write no copy in the new folder.
    m_keptIdentity.clear();
}

QString ServiceConfig::getFileName() const
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    return m_fileName;
}

bool ServiceConfig::load()
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    std::optional<KRFileLock> fileLock;
    // Inside withFileLock() the depth is above zero and the file is already locked, so the lock is
    // not taken a second time.
    if (m_fileLockDepth == 0)
        fileLock.emplace(m_fileName);
    return loadLocked();
}

// Runs a read-change-write cycle under one file lock. The file is loaded first, so the change
// starts from what other holders of the lock have written. Nothing is saved here: the change has
// to call save() itself. It also runs when loading fails, and then works on the values in memory.
void ServiceConfig::withFileLock(const std::function<void()>& change)
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    KRFileLock fileLock(m_fileName);
    ++m_fileLockDepth;
    try {
        loadLocked();
        change();
    } catch (...) {
        // Without this, an exception would leave the depth above zero, and later loads and saves
        // would go without the file lock.
        --m_fileLockDepth;
        throw;
    }
    --m_fileLockDepth;
}

// Reads the users of any configuration file without touching the members. A missing file gives an
// empty list; nullopt means the file could not be read or decoded, with the reason in *error,
// which must not be null.
std::optional<QList<User>> ServiceConfig::readUsers(const QString& fileName, QString* error)
{
    KRFileLock fileLock(fileName);
    if (!fileExists(fileName))
        return QList<User>();
    const QVariant plist = PropertyList::readFile(fileName, error);
    if (!plist.isValid())
        return std::nullopt;
    QList<User> users;
    try {
        const QVariant root = KeyedArchive::objectFromPropertyList(plist);
        if (root.metaType().id() == QMetaType::QVariantMap && usersFromVariant(root.toMap().value(kUsersKey), &users))
            return users;
        *error = QStringLiteral("it holds no user list");
    } catch (const ArchiveError& e) {
        *error = QString::fromUtf8(e.what());
    }
    return std::nullopt;
}

bool ServiceConfig::loadLocked()
{
    // Reset on each load, so the reported path belongs to the latest load only.
    m_damagedFileAside = QString();
    if (!fileExists(m_fileName)) {
        // The legacy file comes first because it can supply complete users and the key pair. If it
        // filled in the ids, recoverIdentity() leaves them alone.
        const bool converted = convertLegacyFile();
        recoverIdentity();
        return converted;
    }

    KRStoreFile::restrictMode(m_fileName);
    QVariant root;
    QString aside;
    if (KRStoreFile::readKeyed(m_fileName, &root, &aside) != KRStoreFile::ReadResult::Read) {
        KR_LOG_ERROR(QStringLiteral("Config: Error loading file %1").arg(m_fileName));
        configurationLost(aside);
        return false;
    }
    const QVariantMap dictionary = root.toMap();
    // The key pair is adopted whatever else the file holds: the appliance knows its
    // public half.
    if (dictionary.contains(kPrivateKeyKey) || dictionary.contains(kPublicKeyKey)) {
        // Both halves are replaced together, a missing one by null, so a half from the file is not
        // combined with an older one in memory.
        m_privateRSAKey = textValue(dictionary.value(kPrivateKeyKey));
        m_publicRSAKey = textValue(dictionary.value(kPublicKeyKey));
    }
    // The users are decoded into a local list, and the client id and users are adopted only once
    // that succeeded. A failed reload leaves both as they were.
    QList<User> users;
    if (root.metaType().id() != QMetaType::QVariantMap || !usersFromVariant(dictionary.value(kUsersKey), &users)) {
        // Decoded, but not a configuration: kept aside like an unreadable file.
        aside = KRStoreFile::moveAside(m_fileName, QStringLiteral("no user list"));
        KR_LOG_ERROR(QStringLiteral("Config: Error loading file %1").arg(m_fileName));
        configurationLost(aside);
        return false;
    }
    // The client id appears only once the client session has made it: users provisioned
    // before that are a valid configuration.
    m_clientId = textValue(dictionary.value(kClientIdKey));
    m_users = users;
    KR_LOG_INFO(QStringLiteral("Config file loaded from path: %1").arg(m_fileName));
    // Configurations older than Identity.plist get one.
    keepIdentity();
    return true;
}

void ServiceConfig::configurationLost(const QString& aside)
{
    // A null path means that the damaged file has no place aside, so its own name is reported.
    m_damagedFileAside = aside.isNull() ? m_fileName : aside;
    recoverIdentity();
}

QString ServiceConfig::getDamagedFileAside() const
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    return m_damagedFileAside;
}

// Builds the content of Identity.plist: names and ids, but no keys. Users without an id are left
// out, because they could not be recovered from it.
QVariantMap ServiceConfig::identity() const
{
    QVariantList users;
    for (const User& user : m_users)
        if (!user.getUserId().isEmpty())
            users.append(QVariantMap{{kUserNameKey, user.getUserName()}, {kUserIdKey, user.getUserId()}});
    QVariantMap ids{{kUsersKey, users}};
    if (!m_clientId.isEmpty())
        ids.insert(kClientIdKey, m_clientId);
    return ids;
}

void ServiceConfig::keepIdentity()
{
    const QVariantMap ids = identity();
    // Skips the write when nothing changed or there is nothing to keep. The second case matters:
    // an empty configuration must not overwrite the ids saved earlier.
    if (ids == m_keptIdentity || (!ids.contains(kClientIdKey) && ids.value(kUsersKey).toList().isEmpty()))
        return;
    QString error;
    // Remembered only after a successful write, so a failed one is tried again at the next load or
    // save.
    if (KRStoreFile::writeKeyed(m_identityFileName, ids, &error))
        m_keptIdentity = ids;
    else
        KR_LOG_ERROR(QStringLiteral("Config: Error saving file `%1`. %2").arg(m_identityFileName, error));
}

void ServiceConfig::recoverIdentity()
{
    // Ids already in memory win: when a reload fails in a running service, the file must not
    // replace them.
    if (!m_clientId.isEmpty() || !m_users.isEmpty())
        return;
    QVariant root;
    if (KRStoreFile::readKeyed(m_identityFileName, &root) != KRStoreFile::ReadResult::Read
        || root.metaType().id() != QMetaType::QVariantMap)
        return;
    const QVariantMap ids = root.toMap();
    QList<User> users;
    for (const QVariant& entry : ids.value(kUsersKey).toList()) {
        const QVariantMap user = entry.toMap();
        const QString name = textValue(user.value(kUserNameKey));
        const QString id = textValue(user.value(kUserIdKey));
        // Entries lacking a name or id are dropped. The others become users without appliance
        // keys, since the file has none.
        if (!name.isEmpty() && !id.isEmpty())
            users.append(User(name, id));
    }
    m_clientId = textValue(ids.value(kClientIdKey));
    m_users = users;
    // The ids just came from the file, so they are noted as kept and need no rewrite at the next
    // save.
    m_keptIdentity = identity();
    KR_LOG_WARN(QStringLiteral("Config: the client id and %1 user ids were taken from %2; the appliance keys must be "
                               "provisioned again")
                    .arg(users.size())
                    .arg(m_identityFileName));
}

bool ServiceConfig::convertLegacyFile()
{
    KR_LOG_INFO(QStringLiteral("New config file not found. Converting to new format..."));
    if (!fileExists(m_oldFileName))
        return false;
    QFile file(m_oldFileName);
    // Stays invalid when the file cannot be opened, which the list check below then reports.
    QVariant root;
    if (file.open(QIODevice::ReadOnly)) {
        try {
            root = SequentialArchive::unarchiveObjectWithData(file.readAll());
        } catch (const ArchiveError& e) {
            KR_LOG_ERROR(QStringLiteral("Config: Error loading file %1: %2").arg(m_oldFileName, QString::fromUtf8(e.what())));
            return false;
        }
    }
    // The legacy file is only ever read, so a damaged one stays where it is.
    const QVariantList array = root.toList();
    if (root.metaType().id() != QMetaType::QVariantList || array.size() < 2) {
        KR_LOG_ERROR(QStringLiteral("Config: Error loading file %1").arg(m_oldFileName));
        return false;
    }
    // The old format is a list by position: client id, users, private key, public key. Two
    // elements are enough; the keys are read only when both are there, so a list of three gives
    // just the client id and users.
    if (array.size() > 3) {
        m_privateRSAKey = textValue(array.at(2));
        m_publicRSAKey = textValue(array.at(3));
    }
    const QString clientId = textValue(array.at(0));
    QList<User> users;
    // Unlike in Config.plist, the client id is required here.
    if (clientId.isNull() || !usersFromVariant(array.at(1), &users))
        return false;
    m_clientId = clientId;
    m_users = users;
    KR_LOG_INFO(QStringLiteral("Config file loaded from path: %1").arg(m_oldFileName));
    // saveLocked() rather than save(): loading already holds the file lock, but outside
    // withFileLock() the depth is zero and save() would take it again.
    saveLocked();
    KR_LOG_INFO(QStringLiteral("Finished converting the old config file into the new one."));
    return false;
}

// Writes the memory over the whole file without reading it first, so a change that must preserve
// what others wrote belongs in withFileLock().
bool ServiceConfig::save()
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    std::optional<KRFileLock> fileLock;
    if (m_fileLockDepth == 0)
        fileLock.emplace(m_fileName);
    return saveLocked();
}

bool ServiceConfig::saveLocked()
{
    QVariantMap dictionary;
    // Null texts are left out and come back as null on the next load.
    if (!m_clientId.isNull())
        dictionary.insert(kClientIdKey, m_clientId);
    QVariantList users;
    for (const User& user : std::as_const(m_users))
        users.append(codableVariant(user));
    dictionary.insert(kUsersKey, users);
    if (!m_publicRSAKey.isNull())
        dictionary.insert(kPublicKeyKey, m_publicRSAKey);
    if (!m_privateRSAKey.isNull())
        dictionary.insert(kPrivateKeyKey, m_privateRSAKey);

    // Done before the main write, so the ids can reach the disk even if that write fails. A
    // failure here is logged and does not stop the save.
    keepIdentity();
    QString error;
    if (!KRStoreFile::writeKeyed(m_fileName, dictionary, &error)) {
        KR_LOG_ERROR(QStringLiteral("Config: Error saving file `%1`. %2").arg(m_fileName, error));
        return false;
    }
    KR_LOG_INFO(QStringLiteral("Config file saved"));
    return true;
}

// Names are compared exactly, including case. The index is set only when the user is found, and it
// holds only while the list is unchanged, so callers take m_lock before asking and keep it while
// they use the index.
bool ServiceConfig::userExists(const QString& userName, qsizetype* returnIndex) const
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    for (qsizetype i = 0; i < m_users.size(); ++i) {
        if (m_users.at(i).getUserName() == userName) {
            if (returnIndex)
                *returnIndex = i;
            return true;
        }
    }
    return false;
}

bool ServiceConfig::dromoExists(const QString& serial, const QString& userName) const
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    qsizetype index = -1;
    // The index is still -1 for an unknown user; the && keeps it from reaching at().
    return userExists(userName, &index) && m_users.at(index).dromoExists(serial);
}

void ServiceConfig::setLastSelectedDromo(const QString& serial, const QString& userName)
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    qsizetype index = -1;
    if (userExists(userName, &index))
        m_users[index].setLastSelectedDromo(serial);
    save();
}

QString ServiceConfig::getLastSelectedDromoForUser(const QString& userName, const QVariantList& discoveryList) const
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    qsizetype index = -1;
    if (!userExists(userName, &index))
        return {};
    return m_users.at(index).getLastSelectedDromoFromDiscoveryList(discoveryList);
}

QByteArray ServiceConfig::getPrivateKeyForDromo(const QString& serial, const QString& userName) const
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    qsizetype index = -1;
    if (!userExists(userName, &index))
        return {};
    return m_users.at(index).getPrivateKeyForDromo(serial);
}

bool ServiceConfig::anyUserHasKeyForDromo(const QString& serial) const
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    // An empty key counts as no key, and with no users the answer is false.
    return std::any_of(m_users.cbegin(), m_users.cend(),
                       [&](const User& user) { return !user.getPrivateKeyForDromo(serial).isEmpty(); });
}

bool ServiceConfig::addUser(const QString& userName, const QString& userId)
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    // A known name keeps its present id: the one passed in is ignored, and nothing is written.
    if (userExists(userName))
        return true;
    m_users.append(User(userName, userId));
    return save();
}

QString ServiceConfig::getUserId(const QString& userName) const
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    qsizetype index = -1;
    if (!userExists(userName, &index))
        return {};
    return m_users.at(index).getUserId();
}

// The user has to be added before; a key for an unknown name is not kept.
bool ServiceConfig::addDromo(const QString& serial, const QByteArray& privateKey, const QString& userName)
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    qsizetype index = -1;
    if (userExists(userName, &index))
        m_users[index].addDromo(serial, privateKey);
    return save();
}

void ServiceConfig::setClientId(const QString& clientId)
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    m_clientId = clientId;
    save();
}

QString ServiceConfig::getClientId() const
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    return m_clientId;
}

QList<User> ServiceConfig::getUsers() const
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    // The caller gets a copy, so changing it does not change the configuration.
    return m_users;
}

QString ServiceConfig::getPublicRSAKey()
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    // Generation replaces both halves, so a missing public key also brings a new private one. If
    // it fails, null is returned and the next call tries again.
    if (m_publicRSAKey.isNull())
        generateRSAKeys();
    return m_publicRSAKey;
}

QString ServiceConfig::getPrivateRSAKey()
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    if (m_privateRSAKey.isNull())
        generateRSAKeys();
    return m_privateRSAKey;
}

void ServiceConfig::generateRSAKeys()
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    // Cleared first, so a failure leaves no half of an old pair behind.
    m_privateRSAKey = QString();
    m_publicRSAKey = QString();
    EVP_PKEY* generated = nullptr;
    // A failure at any step leaves the generated key null, so the one check below covers them all.
    if (EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr)) {
        if (EVP_PKEY_keygen_init(context) > 0 && EVP_PKEY_CTX_set_rsa_keygen_bits(context, 1024) > 0)
            EVP_PKEY_keygen(context, &generated); // the default public exponent is 65537
        EVP_PKEY_CTX_free(context);
    }
    const RSACryptoService::RSAKey key(generated);
    if (!key) {
        KR_LOG_ERROR(QStringLiteral("Could not generate the RSA key pair"));
        return;
    }
    // The pair is only put in memory here; the next save writes it to the file.
    m_privateRSAKey = RSACryptoService::getPrivateKeyXML(key.get());
    m_publicRSAKey = RSACryptoService::getPublicKeyXML(key.get());
}

// Gives the client and all users new ids, while names and keys stay. setClientId() already saves
// once; the save at the end brings the new user ids into both files.
void ServiceConfig::reassignGuids()
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    setClientId(GuidGenerator::generate());
    for (User& user : m_users)
        user.setUserId(GuidGenerator::generate());
    save();
}

void ServiceConfig::print() const
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    KR_LOG_DEBUG(QStringLiteral("clientId: %1").arg(m_clientId));
    for (const User& user : m_users)
        user.print();
}

bool ServiceConfig::clientExists(const QString& clientId) const
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    return !clientId.isNull();
}
