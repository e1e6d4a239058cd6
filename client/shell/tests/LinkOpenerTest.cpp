// Web pages and files opened in the desktop's browser: only http and https pages, and an
// alert naming the page or the file when no browser takes it.
#include "AlertRecorder.h"

#include "client/shell/KRLinkOpener.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QObject>
#include <QUrl>

namespace {

// Stands for the desktop's browser: records what it was asked to open.
class Browser : public QObject {
    Q_OBJECT
public:
    Browser()
    {
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
    }
    ~Browser() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

// A desktop where nothing opens anything: no xdg-open, no browser on the path.
class NoBrowser {
public:
    NoBrowser() : m_path(qgetenv("PATH")) { qputenv("PATH", "/nonexistent"); }
    ~NoBrowser() { qputenv("PATH", m_path); }

private:
    QByteArray m_path;
};

} // namespace

TEST(KRLinkOpener, OpensOnlyWebPages)
{
    Browser browser;
    AlertRecorder alerts;
    const struct {
        const char* link;
        bool opened;
    } cases[] = {
        {"http://kavro.example.com/pcRedir.jsp?code=help&topic=top", true},
        {"https://updates.example.com/kavro-2.3.tar.gz", true},
        // From the appliance, never a local file, another program's scheme or a page without a host.
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://updates.example.com/kavro", false},
        {"smb://nas/share", false},
        {"http:relative", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        browser.opened.clear();
        const QUrl url(QString::fromLatin1(c.link), QUrl::StrictMode);
        EXPECT_EQ(KRLinkOpener::openWebPage(url), c.opened);
        EXPECT_EQ(browser.opened, c.opened ? QList<QUrl>{url} : QList<QUrl>());
    }
    EXPECT_EQ(alerts.alerts(), QStringList());
}

TEST(KRLinkOpener, WithoutABrowserTheAlertNamesThePageOrTheFileOnALineOfItsOwn)
{
    NoBrowser desktop;
    AlertRecorder alerts;
    EXPECT_FALSE(KRLinkOpener::openWebPage(QUrl(QStringLiteral("https://kavro.example.com/help?topic=web"))));
    EXPECT_FALSE(KRLinkOpener::openFile(QStringLiteral("/home/ann/.local/share/kavro/Help/guide.html")));
    // A refused link is no page to tell of.
    EXPECT_FALSE(KRLinkOpener::openWebPage(QUrl(QStringLiteral("file:///etc/passwd"))));
    EXPECT_EQ(alerts.alerts(),
              (QStringList{"No web browser|Kavro could not open this page because no web browser was found. Open the "
                           "address below in a web browser to read it.\n\nhttps://kavro.example.com/help?topic=web|OK",
                           "No web browser|Kavro could not open this file because no web browser was found. Open the "
                           "file below in a web browser to read it.\n\n/home/ann/.local/share/kavro/Help/guide.html|OK"}));
}

#include "LinkOpenerTest.moc"
