/*
 * Turns a stored name into a destination path in two steps, decodedName() and then destination().
 * Both answer with a null string when they refuse, which callers must check for before writing.
 */
#include "client/views/KRRestoreTarget.h"

#include "core/util/NSCatFileManager.h"

#include <QDir>

namespace {

// A NUL would end the path early once it is handed to the system as a C string.
bool isSafeName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

QString expandedTilde(const QString& path)
{
    if (path == QLatin1String("~"))
        return QDir::homePath();
    // mid(1) keeps the slash, so "~/Docs" becomes the home path plus "/Docs". Forms such as
    // "~name" stay as they are.
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

} // namespace

QString KRRestoreTarget::decodedName(const QString& storedName, bool xmlFallback)
{
    QString name = NSCatFileManager::convertFromWindowsLegalPath(storedName);
    if (xmlFallback && !name.isNull()) {
        const QString illegal = NSCatFileManager::getXMLParserIllegalCharSet();
        if (std::any_of(name.begin(), name.end(), [&](QChar c) { return illegal.contains(c); }))
            name = storedName;
    }
    // The check comes last so that it also covers a stored name taken by the fallback.
    return isSafeName(name) ? name : QString();
}

QString KRRestoreTarget::destination(const QString& folder, const QString& name)
{
    if (!isSafeName(name) || folder.isEmpty())
        return QString();
    const QString base = QDir::cleanPath(expandedTilde(folder));
    // Folder "/data/" and name "a.txt" give base "/data" and joined "/data/a.txt", whose parent
    // equals the base. Directly under "/" the parent comes out empty and is read as "/".
    const QString joined = QDir::cleanPath(base + QLatin1Char('/') + name);
    // Directly inside the folder: one more component than the folder, and it is the name.
    if (QDir::cleanPath(joined.section(QLatin1Char('/'), 0, -2).isEmpty() ? QStringLiteral("/") : joined.section(QLatin1Char('/'), 0, -2)) != base)
        return QString();
    return joined;
}

QString KRRestoreTarget::lastComponent(const QString& path)
{
    QString trimmed = path;
    // "a/b/" gives "b", while a lone "/" is kept and gives an empty name.
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    return trimmed.section(QLatin1Char('/'), -1);
}
