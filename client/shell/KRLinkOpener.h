#pragma once

#include <QString>
#include <QUrl>

// Opens web pages and local files in the desktop's browser. A desktop without one (no
// xdg-open, no browser) is told to the user: an alert names the page or the file, so that
// it can be opened by hand.
class KRLinkOpener {
public:
    // Only http and https pages: a link of another scheme (a local file, another program's
    // scheme) is refused without an alert, since it may come from the appliance. True when
    // the desktop took the page.
    static bool openWebPage(const QUrl& url);
    // A file of the program's own (the user guide). True when the desktop took it.
    static bool openFile(const QString& path);

    static bool isWebPage(const QUrl& url);
};
