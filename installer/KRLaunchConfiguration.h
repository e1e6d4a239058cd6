#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

// What makes the system start the two daemons and the status item, and the client's
// desktop entry: the texts of the files the install places.
namespace KRLaunchConfiguration {

constexpr int kDaemonNice = 10;

// A daemon's job, kept where the design keeps its launchd plist.
QVariantMap jobDictionary(const QString& label, const QString& programPath);
// The daemon's systemd unit, and what its Description says of the daemon.
QByteArray unitText(const QString& label, const QString& programPath);
QString unitDescription(const QString& label);
// The tmpfiles.d line that makes the root daemons' runtime folder at boot.
QByteArray tmpfilesText(const QString& runtimeFolder);
// A program a user starts from the desktop's menu, and its entry there.
struct DesktopProgram {
    QString entryName;
    QString program;
    QString name;
    QString comment;
    QString categories;
};
// The client, the support report, the widget and the uninstaller.
QList<DesktopProgram> desktopPrograms();
QByteArray desktopEntry(const DesktopProgram& program, const QString& programPath);
// The client's desktop entry, and the status item's autostart entry.
QByteArray clientDesktopEntry(const QString& programPath);
QByteArray statusItemAutostartEntry(const QString& programPath);
// A program path as one Exec word of a desktop entry.
QString desktopExecWord(const QString& programPath);

}
