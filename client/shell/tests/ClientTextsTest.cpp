#include "client/shell/KRLocalizedFormat.h"
#include "client/shell/KRShellResources.h"
#include "client/shell/tests/TextsFile.h"
#include "testing/ChildProcess.h"
#include "testing/WaitFor.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTranslator>

namespace {

// The texts the client's sources hand to the translation system, as lupdate finds them now:
// a key added in the code without an English text is caught here.
QList<TextsMessage> messagesOfTheSources(const QString& folder, const QString& component)
{
    const QString ts = folder + QStringLiteral("/") + component + QStringLiteral(".ts");
    // The script the developers refresh the texts with, writing elsewhere.
    qputenv("LUPDATE", KAVRO_LUPDATE);
    QByteArray output;
    const int status =
        ChildProcess::run(QStringLiteral(KAVRO_SOURCE_DIR "/client/translations/update-texts"), {component, ts}, testBudget(120000),
                          &output);
    EXPECT_EQ(status, 0) << output.toStdString();
    return messagesOfTextsFile(ts);
}

// The texts files of the source tree (Qt's .ts), outside build folders.
QStringList textsFilesOfTheSources()
{
    QStringList found;
    QDirIterator it(QStringLiteral(KAVRO_SOURCE_DIR), {QStringLiteral("*.ts")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(QStringLiteral(KAVRO_SOURCE_DIR)).relativeFilePath(path);
        if (!relative.startsWith(QLatin1String("build")) && !relative.startsWith(QLatin1Char('.')))
            found.append(path);
    }
    found.sort();
    return found;
}

} // namespace

// A translation that swallowed the XML around it (a bad merge of a texts file) shows that XML
// to the user; such a file is refused.
TEST(ClientTexts, NoTranslationHoldsTheMarkupOfATextsFile)
{
    const QStringList files = textsFilesOfTheSources();
    EXPECT_TRUE(files.contains(QStringLiteral(KAVRO_SOURCE_DIR "/client/translations/Kavro_en.ts")));
    EXPECT_TRUE(files.contains(QStringLiteral(KAVRO_SOURCE_DIR "/installer/translations/KavroInstaller_en.ts")));
    QStringList refused;
    for (const QString& path : files)
        for (const TextsMessage& m : messagesOfTextsFile(path))
            for (const char* markup : {"</source>", "<message>", "<context>"})
                if (m.translation.contains(QLatin1String(markup)))
                    refused.append(QStringLiteral("%1: %2 %3 holds %4").arg(path, m.context, m.source, QLatin1String(markup)));
    EXPECT_EQ(refused, QStringList()) << refused.join(QLatin1Char('\n')).toStdString();
}

TEST(ClientTexts, EveryKeyOfTheSourcesHasAnEnglishText)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    static const QRegularExpression key(QStringLiteral("^KR[A-Za-z0-9]+$"));
    // Each component's keys in its own texts, compiled into the client.
    const QStringList components{"shell", "views", "browser", "addfolders", "dialogs", "discovery", "sharing", "webaccess"};
    ASSERT_EQ(components.size(), KRShellResources::textFiles().size());
    bool sawStripKey = false;
    for (int i = 0; i < components.size(); ++i) {
        const QList<TextsMessage> messages = messagesOfTheSources(folder.path(), components[i]);
        if (components[i] == QLatin1String("shell")) {
            ASSERT_GT(messages.size(), 0);
        }
        QTranslator english;
        ASSERT_TRUE(english.load(KRShellResources::path(KRShellResources::textFiles()[i]))) << components[i].toStdString();
        QStringList untranslated;
        for (const TextsMessage& m : messages) {
            sawStripKey |= m.source == QLatin1String("KRSVBCNone");
            const QString text = english.translate(m.context.toUtf8().constData(), m.source.toUtf8().constData());
            if (text.isEmpty() || (text == m.source && key.match(m.source).hasMatch()))
                untranslated.append(m.context + QStringLiteral(": ") + m.source);
        }
        EXPECT_TRUE(untranslated.isEmpty()) << "Without an English text in " << components[i].toStdString() << ":\n"
                                             << untranslated.join(QLatin1Char('\n')).toStdString();
    }
    // A key behind a helper of its own is seen too: the status strip's.
    EXPECT_TRUE(sawStripKey);
}

TEST(ClientTexts, FormatsFilledAsTheirCallersFillThem)
{
    QTranslator english;
    ASSERT_TRUE(english.load(KRShellResources::path(QStringLiteral("Kavro_en.qm"))));
    const struct {
        const char* context;
        const char* key;
        QStringList arguments;
        QString line;
    } cases[] = {
        {"KRStatusTabController", "KRStatusServerDiskFree", {"1.5 GB", "42.5"}, "Free space: 1.5 GB (42.5%)"},
        {"KRStatusTabController", "KRStatusDromoSelected", {"Basement"}, "Appliance: Basement"},
        {"KRStatusTabController", "KRStatusNumClients", {"3"}, "Computers backed up: 3"},
        {"KRStatusTabController", "KRStatusNumFiles", {"1200"}, "Files on the appliance: 1200"},
        {"KRStatusTabController", "KRStatusFilesRemaining", {"0"}, "Files still to back up: 0"},
        {"KRStatusTabController", "KRStatusLastCompleted", {"none"}, "Last backup completed: none"},
        {"KRStatusTabController", "KRStatusProblemFilesNumber", {"7"}, "Files that could not be backed up: 7"},
        {"KRStatusBarViewController", "KRSVBCFileBackupsFormatter", {"12"}, "Files to back up: 12"},
        // An argument that looks like a placeholder stays as it is.
        {"KRStatusBarViewController", "KRSVBCLastActivityFormatter", {"%1 done"}, "Last activity: %1 done"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KRLocalizedFormat::fill(english.translate(c.context, c.key), c.arguments).toStdString(),
                  c.line.toStdString())
            << c.key;
}
