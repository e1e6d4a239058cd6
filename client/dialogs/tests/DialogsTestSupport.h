#pragma once

// What the dialogs' tests share: the English texts, a recorder that answers the alerts a
// panel runs (title | message, and the button clicked by its title), screenshots under the
// artefacts folder, and a child dropped to a throwaway user.

#include "client/shell/KRShellResources.h"
#include "client/testing/Screenshots.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

// The English texts, installed before any test makes a window.
class TextsEnvironment : public ::testing::Environment {
public:
    void SetUp() override { KRShellResources::installTexts(); }
};
inline ::testing::Environment* const kTextsEnvironment = ::testing::AddGlobalTestEnvironment(new TextsEnvironment);

inline QString textOf(const char* context, const char* key)
{
    KRShellResources::installTexts();
    return QCoreApplication::translate(context, key);
}

// Answers every alert that runs while it lives: the next answer's button (by its title),
// else the default one; each alert is noted as "title | message".
class AlertRecorder {
public:
    AlertRecorder()
    {
        KRShellResources::installTexts();
        QObject::connect(&m_timer, &QTimer::timeout, [this] { answer(); });
        m_timer.start(5);
    }
    QStringList alerts;
    QStringList answers; // button titles, in order
    QStringList screenshots; // names for the next alerts' screenshots, in order

private:
    void answer()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        alerts << box->text() + QStringLiteral(" | ") + box->informativeText();
        if (!screenshots.isEmpty())
            saveScreenshot(box, screenshots.takeFirst());
        const QString wanted = answers.isEmpty() ? QString() : answers.takeFirst();
        for (QAbstractButton* button : box->buttons()) {
            if (wanted.isEmpty() ? box->buttonRole(button) == QMessageBox::AcceptRole : button->text() == wanted) {
                button->click();
                return;
            }
        }
        box->reject();
    }
    QTimer m_timer;
};

// Runs the body in a child of its own (which may change its mounts or drop its rights);
// its exit status: 0 when the body answered true.
inline int runInChild(const std::function<bool()>& body)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(body() ? 0 : 1);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// The same in a child that drops to a throwaway user first.
inline int runAsOtherUser(const std::function<bool()>& body)
{
    return runInChild([&] {
        constexpr uid_t kUser = 65534;
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kUser, kUser, kUser) != 0
            || ::setresuid(kUser, kUser, kUser) != 0)
            return false;
        return body();
    });
}

#include "client/dialogs/KRSaveAsAlertHelper.h"
#include "client/dialogs/KRSynchronizePanelAlertHelper.h"

inline void PrintTo(const KRSaveAsAlertHelper::Refusal& r, std::ostream* os)
{
    *os << "alert " << int(r.alert) << " (" << r.arguments.join(QStringLiteral(", ")).toStdString() << ")";
}
inline void PrintTo(const KRSynchronizePanelAlertHelper::Refusal& r, std::ostream* os)
{
    *os << "alert " << int(r.alert) << " (" << r.arguments.join(QStringLiteral(", ")).toStdString() << ")";
}
