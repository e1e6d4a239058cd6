// The hicolor theme's icon cache, which GTK programs' menus read, names the suite's icon
// once it is installed and no longer once it is uninstalled (by the real uninstaller).
#include "installer/tests/InstallTestSupport.h"

#include "platform/IconThemeCache.h"
#include "testing/ChildProcess.h"
#include "testing/WaitFor.h"

#include <QStandardPaths>

namespace {

class IconCache : public InstallFixture {
protected:
    void SetUp() override
    {
        InstallFixture::SetUp();
        if (IsSkipped())
            return;
        // Whether the machine has the tool, found as a user's shell finds it: a wrong path in
        // the product then fails here instead of skipping.
        if (QStandardPaths::findExecutable(QStringLiteral("gtk-update-icon-cache")).isEmpty())
            GTEST_SKIP() << "no gtk-update-icon-cache on this machine";
        makeSystemFolders();
        const QString theme = IconThemeCache::hicolorFolder();
        writeFile(theme + QStringLiteral("/index.theme"),
                  "[Icon Theme]\nName=Hicolor\nDirectories=16x16/apps,scalable/apps\n\n"
                  "[16x16/apps]\nSize=16\nType=Fixed\n\n"
                  "[scalable/apps]\nSize=16\nType=Scalable\nMinSize=1\nMaxSize=512\n");
        writeFile(theme + QStringLiteral("/16x16/apps/another-package.png"), "icon");
        ASSERT_NO_FATAL_FAILURE(useRealUninstallerInKit());
    }

    static QByteArray cache() { return readFile(IconThemeCache::hicolorFolder() + QStringLiteral("/icon-theme.cache")); }
};

}

TEST_F(IconCache, NamesTheSuitesIconFromInstallToUninstall)
{
    KRInstallSequence(options()).install();
    EXPECT_TRUE(cache().contains("kavro"));
    EXPECT_TRUE(cache().contains("another-package"));

    const QString uninstaller = Paths::location(Paths::BinFolder) + QStringLiteral("/KavroUninstaller");
    ASSERT_EQ(ChildProcess::run(uninstaller, {"noUI"}, testBudget(120000)), 0);
    EXPECT_FALSE(QFileInfo::exists(IconThemeCache::hicolorFolder() + QStringLiteral("/scalable/apps/kavro.svg")));
    EXPECT_FALSE(cache().contains("kavro"));
    EXPECT_TRUE(cache().contains("another-package"));
}
