#include "installer/KRLaunchConfiguration.h"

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

QByteArray unitText(const QString& label, const QString& programPath)
{
    return LaunchControl::unitText(label, programPath, kDaemonNice);
}

QByteArray tmpfilesText(const QString& runtimeFolder)
{
    return QStringLiteral("d %1 0755 root root -\n").arg(runtimeFolder).toUtf8();
}

QString desktopExecWord(const QString& programPath)
{
    // Quoted as the Exec key wants it, then escaped once more as a desktop-entry string.
    QString quoted;
    for (const QChar c : programPath) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QByteArray clientDesktopEntry(const QString& programPath)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Kavro\n"
                          "Comment=Back up folders to the home backup appliance\n"
                          "Exec=%1\n"
                          "Icon=drive-harddisk\n"
                          "Terminal=false\n"
                          "Categories=Utility;Archiving;\n")
        .arg(desktopExecWord(programPath))
        .toUtf8();
}

QByteArray statusItemAutostartEntry(const QString& programPath)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Kavro Status Item\n"
                          "Comment=Shows the state of the Kavro backup in the tray\n"
                          "Exec=%1\n"
                          "Icon=drive-harddisk\n"
                          "Terminal=false\n"
                          "NoDisplay=true\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(desktopExecWord(programPath))
        .toUtf8();
}

}
