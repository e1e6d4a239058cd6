// Running a panel: its end code (any, or OK and Cancel only), a modal session counted for the
// run, and a sheet parented over its window for the run only.
#include "client/controls/KRDialogRun.h"
#include "platform/RunLoop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>

namespace {

struct Seen {
    int modalSessions = -1;
    QWidget* parent = nullptr;
    Qt::WindowModality modality = Qt::NonModal;
};

// Ends the window with the code once it runs, noting how it runs.
void endWith(QDialog* window, int code, Seen* seen)
{
    QTimer::singleShot(0, window, [window, code, seen] {
        seen->modalSessions = RunLoop::modalSessionCount();
        seen->parent = window->parentWidget();
        seen->modality = window->windowModality();
        window->done(code);
    });
}

}

TEST(KRDialogRun, AnswersTheEndCodeOrOnlyOkAndCancel)
{
    const struct {
        int ended;
        KRDialogRun::EndCodes codes;
        int answer;
    } cases[] = {
        {1, KRDialogRun::AnyCode, 1},    {0, KRDialogRun::AnyCode, 0},    {2, KRDialogRun::AnyCode, 2},
        {1, KRDialogRun::OkOrCancel, 1}, {2, KRDialogRun::OkOrCancel, 0}, {-1, KRDialogRun::OkOrCancel, 0},
    };
    QDialog window;
    for (const auto& c : cases) {
        Seen modal;
        endWith(&window, c.ended, &modal);
        EXPECT_EQ(KRDialogRun::runModal(&window, c.codes), c.answer) << c.ended << c.codes;
        EXPECT_EQ(modal.modalSessions, 1);
        EXPECT_EQ(modal.modality, Qt::ApplicationModal);

        Seen sheetWithoutParent;
        endWith(&window, c.ended, &sheetWithoutParent);
        EXPECT_EQ(KRDialogRun::runSheet(&window, nullptr, c.codes), c.answer) << c.ended << c.codes;
        EXPECT_EQ(sheetWithoutParent.parent, nullptr);
    }
    EXPECT_EQ(RunLoop::modalSessionCount(), 0);
}

TEST(KRDialogRun, ASheetIsParentedOverItsWindowForTheRunOnly)
{
    QWidget mainWindow;
    mainWindow.resize(600, 400);
    mainWindow.show();
    QDialog window;
    Seen sheet;
    endWith(&window, 1, &sheet);
    EXPECT_EQ(KRDialogRun::runSheet(&window, &mainWindow, KRDialogRun::OkOrCancel), 1);
    EXPECT_EQ(sheet.parent, &mainWindow);
    EXPECT_EQ(sheet.modality, Qt::WindowModal);
    EXPECT_EQ(sheet.modalSessions, 1);
    EXPECT_EQ(window.parentWidget(), nullptr) << "the controller owns its window again";
    EXPECT_FALSE(window.isVisible());

    // Closing the sheet ends it with 0.
    QTimer::singleShot(0, &window, [&window] { window.close(); });
    EXPECT_EQ(KRDialogRun::runSheet(&window, &mainWindow), 0);
    EXPECT_EQ(RunLoop::modalSessionCount(), 0);
}
