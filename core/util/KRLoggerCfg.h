#pragma once

#include <QString>
#include <QVariantMap>

#include "core/util/KRException.h"

// Keys of a component's level file (an XML property list holding one dictionary).
inline const QString kDate = QStringLiteral("date");
inline const QString kLogLevel = QStringLiteral("logLevel");
inline const QString kMaxFileSize = QStringLiteral("maxFileSize");
inline const QString kRevertTime = QStringLiteral("revertTime");

// The logging set-up of one process. Each program names its component once at start
// ("Kavro", "KavroMonitor", "KavroService", "KavroStatusItem"); the lines of every class
// then go to <component>.log in the logging folder, from the level that the level file
// <component>LogLevel.plist beside it allows. A stored level holds for "revertTime" hours
// after its "date"; at the first start after that it falls back to error (40).
//
// Level numbers: 10 debug, 20 info, 30 warn, 40 error, 50 fatal; any other applies error.
class KRLoggerCfg {
public:
    // Makes the process's configuration once; later calls change nothing.
    static void initLogger(const QString& component, bool debug);
    // The configuration, or null before initLogger.
    static KRLoggerCfg* getLogger();

    // Writes through the logger "KRLoggerCfg": 20 info, 30 warn, 40 error, 50 fatal,
    // any other number debug.
    static void log(const QString& message, int level);
    static void logException(const KRException& exception, const QString& message);

    // The root logger's effective level as a level number.
    int getLevel() const;
    // Applies the level; outside the debug configuration also stores it in the level file.
    void setLevel(int level);
    void writeDefaultValues();

    const QString& getComponent() const { return m_component; }
    const QString& getLogFolder() const { return m_logFolder; }
    const QString& getLogFile() const { return m_logFile; }
    const QString& getLogLevelFile() const { return m_logLevelFile; }
    long getMaxFileSizeMB() const { return m_maxFileSizeMB; }
    long getRevertTime() const { return m_revertTime; }
    bool isDebug() const { return m_debug; }

    // The logging folder of a component: the daemons' machine-wide folder, or the user's
    // own for the client, the status item and the file manager's helper. Root, run with a
    // home whose folders are not all root's own, logs those in the daemons' folder instead.
    static QString loggingFolderFor(const QString& component);

private:
    KRLoggerCfg(const QString& component, bool debug);
    void initDebug();
    void initRelease();
    bool writeLevelFile(const QVariantMap& content);

    QString m_component;
    QString m_logFolder;
    QString m_logFile;
    QString m_logLevelFile;
    long m_maxFileSizeMB = 3;
    long m_revertTime = 24;
    bool m_debug = false;
};
