// kavro-cmi-helper: the file manager's module starts it with a fixed argument list.
//   kavro-cmi-helper examine PATH...     the menu items for the selection, one a line:
//                                        "<command id>\t<1 enabled, 0 disabled>\t<title>"
//   kavro-cmi-helper examine-each PATH... the menus of each path alone, asked ahead: for each
//                                        path decided, "<index of the path>" and then its
//                                        item lines, each after "<index>\t"
//   kavro-cmi-helper run ID PATH...      sends the command for the same selection
#include "contextmenu/KRPlugin.h"
#include "core/util/KRConstants.h"
#include "core/util/KRLoggerCfg.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

// A title is one line: a folder name's control characters would end it early.
QByteArray oneLine(const QString& text)
{
    QString line = text;
    for (QChar& c : line)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char('?');
    return line.toUtf8();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // A log of its own in the user's folder: the file manager's error stream is no place for
    // a line at every menu.
    KRLoggerCfg::initLogger(kKavroCMIName, false);
    QStringList arguments = application.arguments().mid(1);
    const QString command = arguments.isEmpty() ? QString() : arguments.takeFirst();
    KRPlugin plugin;
    if (command == QLatin1String("examine")) {
        for (const KRPlugin::MenuItem& item : plugin.addEntriesInContext(arguments))
            std::printf("%d\t%d\t%s\n", int(item.commandId), item.enabled ? 1 : 0, oneLine(item.title).constData());
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (command == QLatin1String("examine-each")) {
        const QList<std::optional<QList<KRPlugin::MenuItem>>> menus = plugin.entriesForEachPath(arguments);
        for (qsizetype index = 0; index < menus.size(); ++index) {
            if (!menus.at(index))
                continue;
            std::printf("%lld\n", static_cast<long long>(index));
            for (const KRPlugin::MenuItem& item : *menus.at(index))
                std::printf("%lld\t%d\t%d\t%s\n", static_cast<long long>(index), int(item.commandId), item.enabled ? 1 : 0,
                            oneLine(item.title).constData());
        }
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (command == QLatin1String("run") && !arguments.isEmpty()) {
        bool numeric = false;
        const qint32 commandId = arguments.takeFirst().toInt(&numeric);
        if (!numeric)
            return 2;
        // The context of the command is the selection's, as the menu showed it.
        const QList<KRPlugin::MenuItem> items = plugin.addEntriesInContext(arguments);
        for (const KRPlugin::MenuItem& item : items)
            if (item.commandId == commandId && item.enabled) {
                plugin.handleOptionsInContext(commandId);
                return 0;
            }
        return 1;
    }
    std::fprintf(stderr, "usage: kavro-cmi-helper examine PATH... | examine-each PATH... | run ID PATH...\n");
    return 2;
}
