// The user guide the Help menu opens names the program's menus, tabs, commands and buttons
// in quotes, exactly as the program shows them.
#include "client/shell/KRApplication.h"
#include "client/shell/KRShellResources.h"
#include "client/shell/tests/TextsFile.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTextDocumentFragment>
#include <QTranslator>

namespace {

// Every text of the client as the compiled English texts give it: each message of each
// texts file, translated by that file's compiled form.
QSet<QString> textsTheProgramShows()
{
    QSet<QString> texts;
    for (const QString& compiled : KRShellResources::textFiles()) {
        QTranslator english;
        EXPECT_TRUE(english.load(KRShellResources::path(compiled))) << compiled.toStdString();
        const QString ts = QString(compiled).replace(QLatin1String(".qm"), QLatin1String(".ts"));
        for (const TextsMessage& m : messagesOfTextsFile(QStringLiteral(KAVRO_SOURCE_DIR "/client/translations/") + ts))
            texts.insert(english.translate(m.context.toUtf8().constData(), m.source.toUtf8().constData()));
    }
    return texts;
}

// The names the guide writes in quotes, in its order.
QStringList namesInQuotes()
{
    QFile guide(KRApplication::userGuidePath());
    EXPECT_TRUE(guide.open(QIODevice::ReadOnly)) << guide.fileName().toStdString();
    const QString text = QTextDocumentFragment::fromHtml(QString::fromUtf8(guide.readAll())).toPlainText();
    static const QRegularExpression quoted(QStringLiteral("\u201c([^\u201d]*)\u201d"));
    QStringList names;
    for (const QRegularExpressionMatch& match : quoted.globalMatch(text))
        names.append(match.captured(1));
    return names;
}

} // namespace

TEST(UserGuide, EveryNameItQuotesIsATextTheProgramShows)
{
    const QSet<QString> shown = textsTheProgramShows();
    const QStringList names = namesInQuotes();
    ASSERT_FALSE(names.isEmpty());
    QStringList unknown;
    for (const QString& name : names)
        if (!shown.contains(name))
            unknown.append(name);
    EXPECT_EQ(unknown, QStringList());
}

TEST(UserGuide, NamesEveryMenuTabAndWayOfGettingFilesBack)
{
    const QStringList names = namesInQuotes();
    const struct {
        const char* context;
        const char* key;
    } expected[] = {
        // The menus.
        {"KavroMainController", "KRKavro"}, {"KavroMainController", "KRTasks"}, {"KavroMainController", "KRWindow"},
        {"KavroMainController", "KRHelp"}, {"KavroMainController", "KRSupport"},
        // The tabs of each state.
        {"KavroMainController", "KRStatus"}, {"KavroMainController", "KRBackupRestore"},
        {"KavroMainController", "KRWebAccess"}, {"KavroMainController", "KRSharing"},
        {"KavroMainController", "KRActivityLog"}, {"KavroMainController", "KRDiscovery"},
        // Backups and getting files and versions back.
        {"KRBackupTabController", "KRCCNewBackup"}, {"KRBackupTabController", "KRCCSaveAs"},
        {"KRBackupTabController", "KRCCSaveVersion"}, {"KRBackupTabController", "KRCCRestoreVersion"},
        {"KRBackupTabController", "KRCCUndeleteFile"}, {"KRBackupTabController", "KRCCRestoreComputer"},
        // The services.
        {"KavroMainController", "KRKavroRestartServices"},
    };
    QStringList missing;
    for (const auto& name : expected) {
        const QString text = QCoreApplication::translate(name.context, name.key);
        if (!names.contains(text))
            missing.append(text);
    }
    EXPECT_EQ(missing, QStringList());
}
