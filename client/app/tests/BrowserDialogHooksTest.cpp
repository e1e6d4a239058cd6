// The Backup and Restore tab's dialogs as the client start installs them: each hook runs its
// panel, and what the user does there comes back to the tab (or reaches the service).
#include "client/shell/tests/AlertRecorder.h"

#include "client/addfolders/KROpenPanel.h"
#include "client/views/KRBrowserDialogs.h"
#include "client/shell/KRSetupFoldersChooser.h"
#include "client/app/KRClientStart.h"
#include "client/shell/KRShellHooks.h"
#include "client/shell/ServiceAccessPoint.h"
#include "client/testing/FakeKavroService.h"
#include "testing/QtPrinters.h"
#include "testing/WaitFor.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs the action once a dialog with that object or accessible name is on screen (the
// hook's modal loop is running then).
void whenShown(const QString& name, const std::function<void(QDialog*)>& action)
{
    // The caller blocks in the hook's modal loop right after calling this, so the search has to
    // run from a timer that this loop serves. The timer has no parent and frees itself once the
    // dialog is found.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, name, action] {
        // A dialog is listed among the top-level widgets from its construction on, so visibility
        // is checked too: the action must not touch one that is not yet shown.
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(window);
                dialog && (dialog->objectName() == name || dialog->accessibleName() == name) && dialog->isVisible()) {
                // Stopped before the action runs, because the action may open a nested modal loop
                // (the exclusion editor's Add does), where a running timer would fire again and
                // repeat it. deleteLater keeps the timer and the captured action alive until this
                // slot has returned.
                poll->stop();
                poll->deleteLater();
                action(dialog);
                return;
            }
    });
    poll->start(5);
}

// Finds a button by its accessible name, which has to equal the translation of the key in that
// context. A button on a tab page that is not in front is passed over, since isVisibleTo is false
// for it. The result is null when nothing matches, and callers click it unchecked, so key and
// context must belong together.
QAbstractButton* buttonNamed(QWidget* window, const QString& key, const char* context)
{
    const QString name = QCoreApplication::translate(context, key.toUtf8().constData());
    for (auto* button : window->findChildren<QAbstractButton*>())
        if (button->accessibleName() == name && button->isVisibleTo(window))
            return button;
    return nullptr;
}

class BrowserDialogHooksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The service has to be running before the access point connects to it. A failed assertion
        // here skips the test's body, but TearDown still runs.
        service = FakeKavroService::start();
        ASSERT_TRUE(service);
        ASSERT_TRUE(ServiceAccessPoint::getInstance()->tryConnectToServer());
        KRClientStart::installFolderHooks();
        ASSERT_TRUE(folders.isValid());
        base = folders.path();
        for (const char* folder : {"A", "B", "C"})
            ASSERT_TRUE(QDir(base).mkpath(QString::fromLatin1(folder)));
        window.resize(600, 400);
        window.show();
    }
    void TearDown() override
    {
        // The hooks sit in singletons that outlive the fixture, so what installFolderHooks set is
        // emptied here, or it would carry over into the next test.
        KRBrowserDialogs::getInstance()->reset();
        KRShellHooks* hooks = KRShellHooks::getInstance();
        hooks->addMonitoredFolders = nullptr;
        hooks->folderIsValidForBackup = nullptr;
        hooks->showIgnoreOwnershipDialogIfNeeded = nullptr;
        // The factory is returned by reference, so this assignment clears the stored one.
        KRSetupFoldersChooser::factory() = nullptr;
        // The service ends first, then the wait lets the access point notice the lost connection,
        // so that the next SetUp connects afresh.
        service.reset();
        waitFor([] { return !ServiceAccessPoint::getInstance()->isConnected(); });
    }

    std::unique_ptr<FakeKavroService> service;
    QTemporaryDir folders;
    QString base;
    QWidget window;
};

TEST_F(BrowserDialogHooksTest, TheOtherUsersSheetSendsThePasswordAndAnswersHowItEnded)
{
    const struct {
        const char* password;
        const char* button;
        int answer;
        QStringList calls;
    } cases[] = {
        {"s3cret", "KROk", 1, {"applyRestorePassword:ann"}},
        {"s3cret", "KRCancel", 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        // The service's list of calls grows over both cases. Counting first lets mid(before) leave
        // only this case's calls; otherwise the Cancel case would still see
        // applyRestorePassword:ann from the Ok case.
        const qsizetype before = service->calls().size();
        whenShown(QStringLiteral("KROtherPrivacyPwdPanel"), [&](QDialog* sheet) {
            EXPECT_EQ(sheet->parentWidget(), &window);
            // The password is typed in the Cancel case as well, which shows that a typed password
            // alone sends nothing.
            sheet->findChild<QLineEdit*>()->setText(QString::fromLatin1(c.password));
            buttonNamed(sheet, QString::fromLatin1(c.button), "KROtherPrivacyPwdPanelController")->click();
        });
        EXPECT_EQ(KRBrowserDialogs::getInstance()->runOtherPrivacyPwdSheet(&window, QStringLiteral("ann"),
                                                                            QStringLiteral("Ann"), QStringLiteral("PC")),
                  c.answer);
        EXPECT_EQ(service->calls().mid(before).filter(QStringLiteral("RestorePassword")), c.calls);
    }
}

TEST_F(BrowserDialogHooksTest, TheAddFolderPanelAnswersTheChosenFolderAndRefusesOneAlreadyBackedUp)
{
    const QString chosen = base + QStringLiteral("/B");
    // With A already added, B is accepted. With base itself already added, B lies inside it, so
    // the panel raises one alert and answers an empty list.
    const struct {
        const char* name;
        bool recommended;
        QStringList alreadyAdded;
        QStringList answer;
        int alerts;
    } cases[] = {
        {"chosen", false, {base + QStringLiteral("/A")}, {chosen}, 0},
        {"inside a backup", false, {base}, {}, 1},
        {"recommended, cancelled", true, {}, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop, so each case counts the alerts of its own recorder.
        AlertRecorder alerts;
        whenShown(QStringLiteral("KRAddFolderPanel"), [&](QDialog* panel) {
            const QString tab = panel->findChild<QTabWidget*>()->currentWidget()->objectName();
            EXPECT_EQ(tab, c.recommended ? QStringLiteral("recommededBackup") : QStringLiteral("otherFolders"));
            if (!c.recommended) {
                auto* chooser = panel->findChild<KROpenPanel*>();
                chooser->setDirectory(base);
                chooser->selectFile(chosen);
                // Gives the chooser's pending events a turn, so that the selection is in place
                // before Backup is clicked.
                QCoreApplication::processEvents();
                buttonNamed(panel, QStringLiteral("KRAFPCBackup"), "KRAddFolderPanelController")->click();
            }
            // An accepted folder has closed the panel by now. After a refusal, or in the
            // recommended case, it is still open, and Cancel is what ends its modal loop.
            if (panel->isVisible())
                buttonNamed(panel, QStringLiteral("KRCancel"), "KRAddFolderPanelController")->click();
        });
        EXPECT_EQ(KRBrowserDialogs::getInstance()->runAddFolderPanel(c.alreadyAdded, c.recommended), c.answer);
        EXPECT_EQ(alerts.alerts().size(), c.alerts) << alerts.alerts().join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(BrowserDialogHooksTest, TheExclusionEditorAnswersTheEditedListOnDoneAndNothingOnCancel)
{
    const struct {
        const char* button;
        // The optional tells Cancel (no value) from Done with a list, even an empty one.
        std::optional<QStringList> answer;
    } cases[] = {
        {"KREVDone", QStringList{"A", "B"}},
        {"KRCancel", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        whenShown(QStringLiteral("KRExclusionPanel"), [&](QDialog* editor) {
            EXPECT_EQ(editor->parentWidget(), &window);
            // Add runs its folder chooser, which takes B.
            whenShown(QStringLiteral("KRExclusionOpenPanel"), [&](QDialog* chooser) {
                auto* files = qobject_cast<QFileDialog*>(chooser);
                files->setDirectory(base);
                files->selectFile(base + QStringLiteral("/B"));
                // accept is a protected slot of QFileDialog, so it is invoked by name. Queued, it
                // runs from the chooser's own loop after this action has returned.
                QMetaObject::invokeMethod(files, "accept", Qt::QueuedConnection);
            });
            // This click returns only when the chooser has closed, so the next click finds B
            // already in the list. Done answers A and B; Cancel drops the same addition.
            buttonNamed(editor, QStringLiteral("KREVAdd"), "KRExclusionViewController")->click();
            buttonNamed(editor, QString::fromLatin1(c.button), "KRExclusionPanelController")->click();
        });
        KRBrowserDialogs::ExclusionEditor shown;
        shown.message = QStringLiteral("Leave out");
        shown.excludedRelpaths = QStringList{"A"};
        // The list holds paths relative to this folder, which is why choosing base/B comes back as
        // just B.
        shown.basePath = base;
        shown.window = &window;
        EXPECT_EQ(KRBrowserDialogs::getInstance()->runExclusionEditor(shown), c.answer);
    }
}

} // namespace
