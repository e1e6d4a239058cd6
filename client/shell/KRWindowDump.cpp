#include "client/shell/KRWindowDump.h"

#include "client/shell/KavroMainController.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTimer>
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
    else if (auto* edit = qobject_cast<QLineEdit*>(widget); edit && edit->echoMode() == QLineEdit::Normal)
        entry.insert("text", edit->text()); // never a password field's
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
        for (int row = 0; row < model->rowCount(); ++row) {
            QJsonArray cells;
            for (int column = 0; column < model->columnCount(); ++column)
                cells.append(model->index(row, column).data().toString());
            rows.append(cells);
        }
        entry.insert("rows", rows);
    }
    return entry;
}

// The other windows on screen (the main window is the dump itself): a wizard, a panel, an alert.
QList<QWidget*> otherWindows()
{
    QList<QWidget*> windows;
    QWidget* main = KavroMainController::getInstance()->kavroMainWindow();
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window != main && window->isVisible())
            windows.append(window);
    return windows;
}

QWidget* namedChild(QWidget* window, const QString& name)
{
    for (QWidget* widget : window->findChildren<QWidget*>())
        if (widget->accessibleName() == name && widget->isVisibleTo(window))
            return widget;
    return nullptr;
}

// Carries out the actions of the folder's "do" file, as the user would: each action names a
// window and a control of it by their accessible names, and gives the control a text
// ("text") or clicks it ("click"). Clicks run after the dump, so that a modal window they
// open does not hold it up.
void perform(const QString& folder)
{
    QFile actions(folder + QStringLiteral("/do"));
    if (!actions.open(QIODevice::ReadOnly))
        return;
    const QJsonArray list = QJsonDocument::fromJson(actions.readAll()).array();
    actions.remove();
    for (const QJsonValue& value : list) {
        const QJsonObject action = value.toObject();
        for (QWidget* window : otherWindows()) {
            if (window->accessibleName() != action.value("window").toString())
                continue;
            QWidget* control = namedChild(window, action.value("name").toString());
            if (auto* edit = qobject_cast<QLineEdit*>(control); edit && action.contains("text"))
                edit->setText(action.value("text").toString());
            else if (auto* button = qobject_cast<QAbstractButton*>(control); button && action.value("click").toBool())
                QTimer::singleShot(0, button, [button] { button->click(); });
        }
    }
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
        perform(folder);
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
    // Each other window with its own screenshot, state-N-window-K.png.
    QJsonArray others;
    bool images = true;
    for (QWidget* other : otherWindows()) {
        const QString name = other->accessibleName().isEmpty() ? QString::fromLatin1(other->metaObject()->className())
                                                                : other->accessibleName();
        const QString imageName = QStringLiteral("state-%1-window-%2.png").arg(n).arg(others.size());
        images = other->grab().save(folder + QLatin1Char('/') + imageName) && images;
        others.append(QJsonObject{{"name", name}, {"image", imageName}, {"widgets", describe(other)}});
    }
    QJsonObject dump{{"state", controller->serviceState()},
                     {"title", window->windowTitle()},
                     {"visible", window->isVisible()},
                     {"selectedTab", controller->selectedTabTag()},
                     {"widgets", describe(window)},
                     {"windows", others}};
    QSaveFile file(base + QStringLiteral(".json"));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(dump).toJson());
    return file.commit() && image && images;
}
