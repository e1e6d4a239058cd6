/*
 * Hands web addresses and local files to the desktop through QDesktopServices and tells the caller
 * whether it took them. When the desktop refuses, both openers end in the same logged warning and
 * alert; a URL that fails the web page check stops earlier.
 */
#include "client/shell/KRLinkOpener.h"

#include "client/controls/ImageFactory.h"
#include "client/controls/KRAlertPanel.h"
#include "client/shell/KRLocalizedFormat.h"
#include "core/util/KRLog.h"

#include <QCoreApplication>
#include <QDesktopServices>

KR_DEFINE_LOGGER("KRLinkOpener")

namespace {

void tellNothingOpened(const char* messageKey, const QString& what)
{
    KR_LOG_WARN(QStringLiteral("No browser could open %1").arg(what));
    RunAlertPanel(QCoreApplication::translate("KRLinkOpener", "KRNoBrowserTitle"),
                  KRLocalizedFormat::fill(QCoreApplication::translate("KRLinkOpener", messageKey), {what}),
                  QCoreApplication::translate("KRLinkOpener", "KROk"), QString(), QString(),
                  ImageFactory::getInstance()->genieImage());
}

}

bool KRLinkOpener::isWebPage(const QUrl& url)
{
    // The host is checked as well as the scheme: "https:" followed by a bare path is refused. QUrl
    // keeps schemes in lower case, so "HTTP" in a typed address still matches.
    return url.isValid() && !url.host().isEmpty()
        && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

bool KRLinkOpener::openWebPage(const QUrl& url)
{
    if (!isWebPage(url)) {
        KR_LOG_WARN(QStringLiteral("Not a web page, not opened: %1").arg(url.toString()));
        return false;
    }
    if (QDesktopServices::openUrl(url))
        return true;
    // The macro only marks the key for the translation tools; tellNothingOpened does the lookup,
    // so both must name the same context.
    tellNothingOpened(QT_TRANSLATE_NOOP("KRLinkOpener", "KRNoBrowserForPage"), url.toString());
    return false;
}

bool KRLinkOpener::openFile(const QString& path)
{
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        return true;
    tellNothingOpened(QT_TRANSLATE_NOOP("KRLinkOpener", "KRNoBrowserForFile"), path);
    return false;
}
