/*
 * Builds the contents of the job, the units, the tmpfiles.d line and the desktop entries as values
 * in memory; writing them to their places is left to the caller. The job and the unit of a daemon
 * take the same label, program path and nice value, so the two descriptions agree. Menu and
 * autostart entries both pass their program path through desktopExecWord(), which does the quoting
 * for them. The table of desktop programs feeds the menu entries, and its order matters to
 * clientDesktopEntry().
 */
#include "installer/KRLaunchConfiguration.h"

#include "installer/KRInstallLayout.h"
#include "platform/LaunchControl.h"

namespace KRLaunchConfiguration {

QVariantMap jobDictionary(const QString& label, const QString& programPath)
{
    // Debian has no "wheel": the daemons run as root:root.
    return {
        {QStringLiteral("GroupName"), QStringLiteral("root")},
        {QStringLiteral("Label"), label},
        {QStringLiteral("KeepAlive"), true},
        {QStringLiteral("ProgramArguments"), QVariantList{programPath}},
        {QStringLiteral("RunAtLoad"), true},
        {QStringLiteral("Nice"), kDaemonNice},
        {QStringLiteral("UserName"), QStringLiteral("root")},
    };
}

QString unitDescription(const QString& label)
{
    if (label == KRInstallLayout::kServiceLabel)
        return QStringLiteral("Kavro backup service (backs up chosen folders to the backup appliance)");
    if (label == KRInstallLayout::kMonitorLabel)
        return QStringLiteral("Kavro folder monitor (watches the backed-up folders for changes)");
    // A label that is neither daemon's describes itself, so the text is empty only for an empty
    // label.
    return label;
}

QByteArray unitText(const QString& label, const QString& programPath)
{
    // Only the service talks to the appliance; ordered after the network, it also stops
    // before the network does, so that its session's end still reaches the appliance.
    return LaunchControl::unitText(unitDescription(label), programPath, kDaemonNice,
                                   label == KRInstallLayout::kServiceLabel);
}

QByteArray tmpfilesText(const QString& runtimeFolder)
{
    // Mode 0755 lets every user enter and list the folder while only root can write there. The
    // closing "-" sets no age, so systemd-tmpfiles does not clear out old contents.
    return QStringLiteral("d %1 0755 root root -\n").arg(runtimeFolder).toUtf8();
}

QString desktopExecWord(const QString& programPath)
{
    // Quoted as the Exec key wants it, then escaped once more as a desktop-entry string.
    QString quoted;
    // First of two escaping levels, the one inside a quoted argument: /opt/a$b becomes /opt/a\$b
    // here.
    for (const QChar c : programPath) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    // Has to follow the loop, so that the backslashes added there are doubled too: /opt/a\$b
    // becomes /opt/a\\$b. A backslash in the path itself ends up as four.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    // A single percent sign would start a field code such as %f in an Exec line; doubled, it
    // stands for itself.
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QList<DesktopProgram> desktopPrograms()
{
    // The client stays first: clientDesktopEntry() takes the first row.
    return {
        {KRInstallLayout::kDesktopEntryName, KRInstallLayout::kClientProgram, QStringLiteral("Kavro"),
         QStringLiteral("Back up folders to the home backup appliance"), QStringLiteral("Utility;Archiving;")},
        {QStringLiteral("kavro-report.desktop"), QStringLiteral("GetKavroInfo"), QStringLiteral("Kavro Support Report"),
         QStringLiteral("Write a report about Kavro on this computer for support"), QStringLiteral("Utility;")},
        {QStringLiteral("kavro-widget.desktop"), QStringLiteral("KavroWidget"), QStringLiteral("Kavro Widget"),
         QStringLiteral("Show the state of the Kavro backup in a small window"), QStringLiteral("Utility;")},
        {QStringLiteral("kavro-uninstaller.desktop"), KRInstallLayout::kUninstallerProgram,
         QStringLiteral("Kavro Uninstaller"), QStringLiteral("Remove Kavro from this computer"),
         QStringLiteral("System;")},
    };
}

QByteArray desktopEntry(const DesktopProgram& program, const QString& programPath)
{
    // One arg() call with all the values fills the places in a single pass. With chained calls, a
    // path holding %4, written as %%4 by now, would have its %4 replaced by the icon name.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=%1\n"
                          "Comment=%2\n"
                          "Exec=%3\n"
                          "Icon=%4\n"
                          "Terminal=false\n"
                          "Categories=%5\n")
        .arg(program.name, program.comment, desktopExecWord(programPath), KRInstallLayout::kIconName,
             program.categories)
        .toUtf8();
}

QByteArray clientDesktopEntry(const QString& programPath)
{
    return desktopEntry(desktopPrograms().first(), programPath);
}

QByteArray statusItemAutostartEntry(const QString& programPath)
{
    // NoDisplay keeps the entry out of the menus, while the session still starts it at login.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Kavro Status Item\n"
                          "Comment=Shows the state of the Kavro backup in the tray\n"
                          "Exec=%1\n"
                          "Icon=%2\n"
                          "Terminal=false\n"
                          "NoDisplay=true\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(desktopExecWord(programPath), KRInstallLayout::kIconName)
        .toUtf8();
}

}
