#include "client/shell/KRWindowDump.h"

#include "client/shell/KavroMainController.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QTreeView>

#include <functional>
#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMainWindow>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTabBar>
#include <QWidget>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int s_pipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(s_pipe[1], &byte, 1);
}

QJsonObject describeWidget(QWidget* widget)
{
    QJsonObject entry{{"name", widget->accessibleName()},
                      {"class", QString::fromLatin1(widget->metaObject()->className())},
                      {"enabled", widget->isEnabled()}};
    if (auto* label = qobject_cast<QLabel*>(widget))
        entry.insert("text", label->text());
    else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        entry.insert("text", button->text());
    if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
        QJsonArray segments;
        for (int i = 0; i < tabs->count(); ++i)
            segments.append(QJsonObject{{"text", tabs->tabText(i)},
                                        {"tag", tabs->tabData(i).toInt()},
                                        {"enabled", tabs->isTabEnabled(i)}});
        entry.insert("segments", segments);
        entry.insert("current", tabs->currentIndex());
    }
    if (auto* view = qobject_cast<QAbstractItemView*>(widget); view && view->model()) {
        QJsonArray rows;
        const QAbstractItemModel* model = view->model();
        // The rows as shown: a tree's expanded items are followed by their children.
        const auto* tree = qobject_cast<QTreeView*>(view);
        const std::function<void(const QModelIndex&)> addRows = [&](const QModelIndex& parent) {
            for (int row = 0; row < model->rowCount(parent); ++row) {
                QJsonArray cells;
                for (int column = 0; column < model->columnCount(parent); ++column)
                    cells.append(model->index(row, column, parent).data().toString());
                rows.append(cells);
                if (tree && tree->isExpanded(model->index(row, 0, parent)))
                    addRows(model->index(row, 0, parent));
            }
        };
        addRows(QModelIndex());
        entry.insert("rows", rows);
    }
    return entry;
}

}

void KRWindowDump::installFromEnvironment()
{
    const QString folder = qEnvironmentVariable(kFolderVariable);
    if (folder.isEmpty() || s_pipe[0] >= 0 || ::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(s_pipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [folder] {
        static int count = 0;
        char bytes[16];
        while (::read(s_pipe[0], bytes, sizeof bytes) > 0)
            ;
        QFile select(folder + QStringLiteral("/select"));
        if (select.open(QIODevice::ReadOnly)) {
            bool isNumber = false;
            const int index = select.readAll().trimmed().toInt(&isNumber);
            select.remove();
            if (isNumber)
                KavroMainController::getInstance()->selectSegment(index);
        }
        write(folder, ++count);
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGUSR1, &action, nullptr);
    // Dump 0 tells that signals are handled from now on.
    write(folder, 0);
}

QJsonArray KRWindowDump::describe(QWidget* window)
{
    QJsonArray widgets;
    QList<QWidget*> all{window};
    all.append(window->findChildren<QWidget*>());
    for (QWidget* widget : all)
        if (widget->isVisibleTo(window) && !widget->accessibleName().isEmpty())
            widgets.append(describeWidget(widget));
    return widgets;
}

bool KRWindowDump::write(const QString& folder, int n)
{
    KavroMainController* controller = KavroMainController::getInstance();
    QMainWindow* window = controller->kavroMainWindow();
    const QString base = QStringLiteral("%1/state-%2").arg(folder).arg(n);
    const bool image = window->grab().save(base + QStringLiteral(".png"));
    QJsonObject dump{{"state", controller->serviceState()},
                     {"title", window->windowTitle()},
                     {"visible", window->isVisible()},
                     {"selectedTab", controller->selectedTabTag()},
                     {"widgets", describe(window)}};
    QSaveFile file(base + QStringLiteral(".json"));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(dump).toJson());
    return file.commit() && image;
}
