// The client's rooms include only what lies below them, so that each component reaches the
// others through the shell's hooks and only the program's composition knows them all; and
// requests point down: only the shell and the composition know the main window's controller.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace {

// The closing slash matters: cutting this prefix off a path leaves one that starts with the room,
// such as shell/KRShellHooks.h.
const QString kClient = QStringLiteral(KAVRO_SOURCE_DIR "/client/");

// What each room may include of the client, besides itself.
const QMap<QString, QSet<QString>>& allowedRooms()
{
    // These three may be included by every room below except controls, which may include only
    // itself. A room without an entry, such as app, is not scanned by the first test, and
    // including it from a listed room counts as a crossing.
    static const QSet<QString> base{QStringLiteral("shell"), QStringLiteral("views"), QStringLiteral("controls")};
    static const QMap<QString, QSet<QString>> rooms{
        {QStringLiteral("controls"), {}},
        {QStringLiteral("shell"), base},
        {QStringLiteral("views"), base},
        {QStringLiteral("dialogs"), base},
        {QStringLiteral("addfolders"), base},
        {QStringLiteral("browser"), base},
        {QStringLiteral("discovery"), base},
        {QStringLiteral("sharing"), base},
        {QStringLiteral("webaccess"), base},
    };
    return rooms;
}

bool isTestSource(const QString& relative)
{
    // Needs a slash on both sides, so shell/tests/AlertRecorder.h matches while a source file
    // merely named after tests does not.
    static const QRegularExpression tests(QStringLiteral("/(tests|windowtests|processtests)/"));
    return tests.match(relative).hasMatch();
}

} // namespace

TEST(ClientRooms, EachRoomIncludesOnlyTheRoomsBelowIt)
{
    // Multiline lets the pattern match at the start of each line. It captures the first folder
    // below client, so "client/shell/KRShellHooks.h" gives shell; includes that do not begin with
    // client/ are ignored.
    static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s+\"client/([a-z]+)/"),
                                            QRegularExpression::MultilineOption);
    QStringList crossings;
    int filesRead = 0;
    for (auto room = allowedRooms().cbegin(); room != allowedRooms().cend(); ++room) {
        QDirIterator files(kClient + room.key(), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            const QString relative = path.mid(kClient.size());
            // The shell is the bottom room: not even its tests reach a component.
            const bool test = isTestSource(relative);
            if (test && room.key() != QLatin1String("shell"))
                continue;
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            ++filesRead;
            const QString text = QString::fromUtf8(file.readAll());
            for (auto match = include.globalMatch(text); match.hasNext();) {
                const QString included = match.next().captured(1);
                // Allowed are the room itself, the rooms in its set and, for the shell's tests,
                // testing. A file in browser that includes client/sharing/ would be reported, as
                // sharing is none of these.
                if (included != room.key() && !room.value().contains(included) &&
                    !(test && included == QLatin1String("testing")))
                    crossings.append(relative + QStringLiteral(" includes client/") + included);
            }
        }
    }
    // A wrong source folder would yield no files and so no crossings; this count keeps the test
    // from passing on nothing.
    EXPECT_GT(filesRead, 100);
    EXPECT_TRUE(crossings.isEmpty()) << crossings.join(QLatin1Char('\n')).toStdString();
}

TEST(ClientRooms, OnlyTheShellAndTheCompositionKnowTheMainWindowsController)
{
    static const QRegularExpression include(
        QStringLiteral("^\\s*#\\s*include\\s+\"client/shell/KavroMainController\\.h\""),
        QRegularExpression::MultilineOption);
    QStringList knowing;
    int filesRead = 0;
    // Walks the whole client rather than the listed rooms, so a new room is covered without an
    // entry in allowedRooms.
    QDirIterator files(kClient, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        const QString relative = path.mid(kClient.size());
        // The part before the first slash: browser/X.h gives browser. A file directly in client
        // gives its own name, so it is checked too.
        const QString room = relative.section(QLatin1Char('/'), 0, 0);
        if (isTestSource(relative) || room == QLatin1String("shell") || room == QLatin1String("app")
            || room == QLatin1String("testing"))
            continue;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        ++filesRead;
        // A file is listed once, however often it includes the header.
        if (include.match(QString::fromUtf8(file.readAll())).hasMatch())
            knowing.append(relative);
    }
    EXPECT_GT(filesRead, 100);
    EXPECT_TRUE(knowing.isEmpty()) << knowing.join(QLatin1Char('\n')).toStdString();
}
