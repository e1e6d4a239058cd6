#include "core/util/KRLoggerCfg.h"

#include "core/util/KRConstants.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "platform/FolderWalk.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"

#include <QDateTime>
#include <QFile>
#include <QMutex>

#include <log4cxx/basicconfigurator.h>
#include <log4cxx/logmanager.h>
#include <log4cxx/patternlayout.h>
#include <log4cxx/rolling/fixedwindowrollingpolicy.h>
#include <log4cxx/rolling/rollingfileappender.h>
#include <log4cxx/rolling/sizebasedtriggeringpolicy.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <optional>
#include <vector>

KR_DEFINE_LOGGER("KRLoggerCfg")

namespace {

constexpr int kErrorLevel = 40;
constexpr long kDefaultMaxFileSizeMB = 3;
constexpr long kDefaultRevertTimeHours = 24;
// Beyond this a size in megabytes no longer fits in bytes.
constexpr long kLargestMaxFileSizeMB = LONG_MAX >> 20;
// Level files, and the logs of a user's programs in that user's 0700 folder: written by
// their owner only.
constexpr mode_t kLogFileMode = 0644;
// The daemons' logs name the users' files: root and the adm group read them, as Debian
// keeps its own logs; the folder's group passes to the files made in it later.
constexpr mode_t kDaemonLogFolderMode = 02750;
constexpr mode_t kDaemonLogFileMode = 0640;

QMutex configurationLock;
KRLoggerCfg* configuration = nullptr;

log4cxx::LevelPtr facilityLevel(int level)
{
    switch (level) {
    case 10:
        return log4cxx::Level::getDebug();
    case 20:
        return log4cxx::Level::getInfo();
    case 30:
        return log4cxx::Level::getWarn();
    case 50:
        return log4cxx::Level::getFatal();
    default:
        return log4cxx::Level::getError();
    }
}

// Makes the missing folders of the path with the given mode.
void makeFolders(const QString& path, mode_t mode)
{
    const QByteArray target = QFile::encodeName(path);
    for (qsizetype slash = target.indexOf('/', 1); ; slash = target.indexOf('/', slash + 1)) {
        const QByteArray part = slash < 0 ? target : target.left(slash);
        if (::mkdir(part.constData(), mode) == 0)
            ::chmod(part.constData(), mode); // the file-creation mask does not apply
        if (slash < 0)
            break;
    }
}

// The group that reads the daemons' logs: adm, or root's group where there is none.
gid_t daemonLogGroup()
{
    std::vector<char> buffer(16384);
    struct group entry {};
    struct group* found = nullptr;
    if (::getgrnam_r("adm", &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->gr_gid;
    return 0;
}

// Whether every folder of the path that is there is root's, reached from "/" without a link.
// Root runs a user's program with that user's home now and then (sudo -E, su -m): a folder
// the user owns, or could have swapped, is no place for root to write in.
bool isRootsOwnPath(const QString& path)
{
    const QByteArray target = QFile::encodeName(path);
    if (!target.startsWith('/'))
        return false;
    FolderWalk walk;
    const auto reachedIsRoots = [&walk] {
        struct stat info {};
        return walk.fd() >= 0 && ::fstat(walk.fd(), &info) == 0 && info.st_uid == 0;
    };
    for (const QByteArray& name : target.split('/')) {
        if (!reachedIsRoots())
            return false;
        if (name.isEmpty() || name == ".")
            continue;
        if (!walk.step(name)) {
            // The rest is made by root, unless another user could put it in place first.
            struct stat reached {};
            return errno == ENOENT && ::fstat(walk.fd(), &reached) == 0 && (reached.st_mode & (S_IWGRP | S_IWOTH)) == 0;
        }
    }
    return reachedIsRoots();
}

// Gives the daemons' log folder, new or found, to root and the log group. Nothing logs
// yet; a process that is not root keeps its own folder as it is.
void restrictDaemonLogFolder(const QString& path, gid_t group)
{
    const QByteArray folder = QFile::encodeName(path);
    if (::chown(folder.constData(), 0, group) == 0)
        ::chmod(folder.constData(), kDaemonLogFolderMode);
}

enum class Missing { Create, Skip };

// Creates the log file as a regular file of the mode (and group, unless none is given)
// before the facility opens it, and fixes an older one. A symbolic link in its place is
// removed rather than followed.
void prepareLogFile(const QString& path, mode_t mode, std::optional<gid_t> group, Missing missing = Missing::Create)
{
    const QByteArray file = QFile::encodeName(path);
    const int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC
                      | (missing == Missing::Create ? O_CREAT : 0);
    int fd = ::open(file.constData(), flags, mode);
    if (fd < 0 && errno == ELOOP && ::unlink(file.constData()) == 0 && missing == Missing::Create)
        fd = ::open(file.constData(), flags, mode);
    if (fd < 0)
        return; // the facility reports what it cannot open
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        if (!group || ::fchown(fd, 0, *group) == 0)
            ::fchmod(fd, mode);
    }
    ::close(fd);
}

// The facility opens the file it rolls to with its own default mode: the new file gets the
// log's mode and group before anything is written to it, so the rolled file keeps them too.
class RestrictedRollingFileAppender : public log4cxx::rolling::RollingFileAppender {
public:
    RestrictedRollingFileAppender(const QString& path, mode_t mode, std::optional<gid_t> group)
        : m_path(path), m_mode(mode), m_group(group)
    {
    }

protected:
    log4cxx::helpers::WriterPtr createWriter(log4cxx::helpers::OutputStreamPtr& stream) override
    {
        prepareLogFile(m_path, m_mode, m_group, Missing::Skip);
        return RollingFileAppender::createWriter(stream);
    }

private:
    const QString m_path;
    const mode_t m_mode;
    const std::optional<gid_t> m_group;
};

// A number of the level file, when the key holds one.
bool readLong(const QVariantMap& content, const QString& key, long* out)
{
    const QVariant value = content.value(key);
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        *out = long(value.toLongLong());
        return true;
    default:
        return false;
    }
}

} // namespace

void KRLoggerCfg::initLogger(const QString& component, bool debug)
{
    QMutexLocker locker(&configurationLock);
    if (!configuration)
        configuration = new KRLoggerCfg(component, debug);
}

KRLoggerCfg* KRLoggerCfg::getLogger()
{
    QMutexLocker locker(&configurationLock);
    return configuration;
}

void KRLoggerCfg::log(const QString& message, int level)
{
    switch (level) {
    case 20:
        KR_LOG_INFO(message);
        break;
    case 30:
        KR_LOG_WARN(message);
        break;
    case 40:
        KR_LOG_ERROR(message);
        break;
    case 50:
        KR_LOG_FATAL(message);
        break;
    default:
        KR_LOG_DEBUG(message);
        break;
    }
}

void KRLoggerCfg::logException(const KRException& exception, const QString& message)
{
    log(QStringLiteral("%1\nException name = %2\nException reason=%3")
            .arg(message, exception.name(), exception.reason()),
        kErrorLevel);
}

QString KRLoggerCfg::loggingFolderFor(const QString& component)
{
    if (component == kKavroApplicationName || component == kKavroStatusItemName || component == kKavroCMIName)
        return Paths::location(Paths::UserLogFolder);
    return Paths::location(Paths::DaemonLogFolder);
}

KRLoggerCfg::KRLoggerCfg(const QString& component, bool debug) : m_component(component), m_debug(debug)
{
    if (m_debug)
        initDebug();
    else
        initRelease();
}

void KRLoggerCfg::initDebug()
{
    log4cxx::BasicConfigurator::configure();
    log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getInfo());
}

void KRLoggerCfg::initRelease()
{
    m_maxFileSizeMB = kDefaultMaxFileSizeMB;
    m_revertTime = kDefaultRevertTimeHours;
    m_logFolder = loggingFolderFor(m_component);
    // Root writes no log under a user's folder: a user's program run by root with that
    // user's home logs where the daemons do.
    if (m_logFolder == Paths::location(Paths::UserLogFolder) && ::geteuid() == 0 && !isRootsOwnPath(m_logFolder))
        m_logFolder = Paths::location(Paths::DaemonLogFolder);
    m_logFile = m_logFolder + QLatin1Char('/') + m_component + QStringLiteral(".log");
    m_logLevelFile = m_logFolder + QLatin1Char('/') + m_component + QStringLiteral("LogLevel.plist");
    // Without an installer (the per-user folder, a fresh machine) nobody else makes it.
    const bool perUser = m_logFolder == Paths::location(Paths::UserLogFolder);
    std::optional<gid_t> logGroup;
    if (perUser) {
        makeFolders(m_logFolder, 0700);
    } else {
        makeFolders(m_logFolder, 0755);
        logGroup = daemonLogGroup();
        restrictDaemonLogFolder(m_logFolder, *logGroup);
    }

    log4cxx::LevelPtr level = log4cxx::Level::getError();
    const QVariant stored = QFile::exists(m_logLevelFile) ? PropertyList::readFile(m_logLevelFile) : QVariant();
    if (stored.typeId() != QMetaType::QVariantMap) {
        writeDefaultValues();
    } else {
        const QVariantMap content = stored.toMap();
        long number = 0;
        if (readLong(content, kMaxFileSize, &number))
            // A size below one megabyte would roll the log at every line.
            m_maxFileSizeMB = number >= 1 ? std::min(number, kLargestMaxFileSizeMB) : kDefaultMaxFileSizeMB;
        if (readLong(content, kRevertTime, &number))
            m_revertTime = number;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QVariant dateValue = content.value(kDate);
        const QDateTime date = dateValue.typeId() == QMetaType::QDateTime ? dateValue.toDateTime() : now;
        long storedLevel = 0;
        if (readLong(content, kLogLevel, &storedLevel)) {
            const qint64 age = std::abs(date.secsTo(now));
            if (age <= qint64(m_revertTime) * 3600) {
                level = facilityLevel(int(storedLevel));
            } else if (storedLevel != kErrorLevel) {
                QVariantMap reverted = content;
                reverted.insert(kDate, now);
                reverted.insert(kLogLevel, kErrorLevel);
                reverted.insert(kMaxFileSize, qlonglong(m_maxFileSizeMB));
                reverted.insert(kRevertTime, qlonglong(m_revertTime));
                writeLevelFile(reverted);
            }
        }
    }

    log4cxx::LoggerPtr root = log4cxx::Logger::getRootLogger();
    root->setLevel(level);

    const mode_t logMode = perUser ? kLogFileMode : kDaemonLogFileMode;
    prepareLogFile(m_logFile, logMode, logGroup);
    // An older version's rolled file.
    const QString rolledFile = m_logFile + QStringLiteral(".1");
    prepareLogFile(rolledFile, logMode, logGroup, Missing::Skip);
    auto appender = std::make_shared<RestrictedRollingFileAppender>(m_logFile, logMode, logGroup);
    appender->setLayout(std::make_shared<log4cxx::PatternLayout>(
        LOG4CXX_STR("%5p - %d{yyyy-MM-dd HH:mm:ss,SSS} [%t] %c - %m%n")));
    log4cxx::helpers::Pool pool;
    // One rolled file beside the log: <component>.log.1.
    auto rolling = std::make_shared<log4cxx::rolling::FixedWindowRollingPolicy>();
    rolling->setMinIndex(1);
    rolling->setMaxIndex(1);
    rolling->setFileNamePattern(m_logFile.toStdString() + ".%i");
    rolling->activateOptions(pool);
    auto trigger = std::make_shared<log4cxx::rolling::SizeBasedTriggeringPolicy>();
    trigger->setMaxFileSize(size_t(m_maxFileSizeMB) << 20);
    appender->setName(m_component.toStdString());
    appender->setRollingPolicy(rolling);
    appender->setTriggeringPolicy(trigger);
    appender->setFile(m_logFile.toStdString());
    appender->setAppend(true);
    appender->activateOptions(pool);
    root->addAppender(appender);
}

int KRLoggerCfg::getLevel() const
{
    return log4cxx::Logger::getRootLogger()->getEffectiveLevel()->toInt() / 1000;
}

void KRLoggerCfg::setLevel(int level)
{
    log4cxx::Logger::getRootLogger()->setLevel(facilityLevel(level));
    if (m_debug)
        return;
    writeLevelFile({{kDate, QDateTime::currentDateTimeUtc()},
                    {kLogLevel, level},
                    {kMaxFileSize, qlonglong(m_maxFileSizeMB)},
                    {kRevertTime, qlonglong(m_revertTime)}});
}

void KRLoggerCfg::writeDefaultValues()
{
    writeLevelFile({{kDate, QDateTime::currentDateTimeUtc()},
                    {kLogLevel, kErrorLevel},
                    {kMaxFileSize, qlonglong(kDefaultMaxFileSizeMB)},
                    {kRevertTime, qlonglong(kDefaultRevertTimeHours)}});
}

bool KRLoggerCfg::writeLevelFile(const QVariantMap& content)
{
    // Atomic: a whole new file replaces the old one, and a failure leaves the old one.
    return PropertyList::writeFile(m_logLevelFile, content, kLogFileMode);
}
