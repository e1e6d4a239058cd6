/*
 * Tests the alert panels, the menu helpers, the sort images and the elided text field. The alert
 * tests must answer a call that blocks: answerWith queues a click before the panel opens, the
 * panel's own event loop runs it, and what it noted in Seen is checked once the call has returned.
 * The other tests call the controls directly and compare actions, pixels or text.
 */
#include "client/controls/ImageFactory.h"
#include "client/controls/KRAlertPanel.h"
#include "client/controls/KRIdMenuItem.h"
#include "client/controls/NSCatImage.h"
#include "client/controls/NSCatMenu.h"
#include "client/controls/NSCatTableView.h"
#include "client/controls/NSCatTextField.h"
#include "platform/RunLoop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace {

// What the alert showed while it ran, copied out because the box cannot be examined after the call
// returns.
struct Seen {
    QStringList labels;
    QStringList buttons;
    QString windowName;
    QStringList buttonNames;
    // Starts at -1, a count no session can give, so a callback that never ran is noticed.
    int modalSessions = -1;
};

// Clicks the alert's button with that title once the alert runs, noting what it shows.
void answerWith(const QString& buttonTitle, Seen* seen)
{
    // A zero timer fires only when an event loop runs, which here is the alert's. The caller's
    // Seen must therefore outlive the alert call.
    QTimer::singleShot(0, [buttonTitle, seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // A failed ASSERT leaves only this lambda, not the test that queued it.
        ASSERT_NE(box, nullptr);
        seen->modalSessions = RunLoop::modalSessionCount();
        for (QLabel* label : box->findChildren<QLabel*>())
            seen->labels.append(label->text());
        seen->windowName = box->accessibleName();
        for (QAbstractButton* b : box->buttons()) {
            seen->buttons.append(b->text());
            seen->buttonNames.append(b->accessibleName());
        }
        // A second loop, so that all buttons are noted before the click ends the alert.
        for (QAbstractButton* b : box->buttons()) {
            if (b->text() == buttonTitle) {
                b->click();
                return;
            }
        }
        // With no such button the alert is dismissed, so the test fails on its result instead of
        // hanging.
        box->reject();
    });
}

}

TEST(RunAlertPanel, AnswersOneZeroOrMinusOneByButton)
{
    struct Case {
        QString click;
        int result;
    };
    for (const Case& c : {Case{"Restart", 1}, Case{"Cancel", 0}, Case{"Help", -1}}) {
        Seen seen;
        answerWith(c.click, &seen);
        // The message holds a percent sequence and markup, to show that neither is interpreted.
        const int result = RunAlertPanel(QStringLiteral("Restart the service?"),
                                         QStringLiteral("100%d done <b>now</b>"), QStringLiteral("Restart"),
                                         QStringLiteral("Cancel"), QStringLiteral("Help"), QImage());
        EXPECT_EQ(result, c.result) << c.click.toStdString();
        EXPECT_EQ(seen.modalSessions, 1);
        EXPECT_TRUE(seen.labels.contains(QStringLiteral("100%d done <b>now</b>"))) << "shown literally";
        EXPECT_TRUE(seen.labels.contains(QStringLiteral("Restart the service?")));
        EXPECT_EQ(seen.buttons.size(), 3);
        // Named as they read, for screen readers and the window dump.
        EXPECT_EQ(seen.windowName, QStringLiteral("Restart the service?"));
        EXPECT_EQ(seen.buttonNames, seen.buttons);
    }
    // Each run must have ended its session, or the count would have stayed above 0.
    EXPECT_EQ(RunLoop::modalSessionCount(), 0);
}

TEST(RunAlertPanel, NullTitlesGiveNoButtonAndTheParentComesBack)
{
    QWidget parent;
    parent.show();
    Seen seen;
    answerWith(QStringLiteral("OK"), &seen);
    // Null titles for the second and third button must leave just the first, which still answers
    // 1.
    EXPECT_EQ(RunAlertPanelWithParentWindow(QStringLiteral("Done"), QStringLiteral("All files restored."),
                                            QStringLiteral("OK"), QString(), QString(), QImage(), &parent),
              1);
    EXPECT_EQ(seen.buttons, QStringList{QStringLiteral("OK")});
    EXPECT_TRUE(parent.isVisible());
}

TEST(NSCatMenu, AddsOnlyMenuItemsAndEmptiesItself)
{
    QMenu* menu = NSCatMenu::menu();
    NSCatMenu::removeAllItems(menu); // empty: nothing happens
    EXPECT_TRUE(menu->actions().isEmpty());
    auto* first = new QAction(QStringLiteral("Back Up Now"), menu);
    auto* second = KRIdMenuItem::menuItem(menu);
    // Actions travel as QObject pointers inside the variants; the string between them must be
    // skipped without disturbing the order.
    NSCatMenu::addItemsFromArray(menu, {QVariant::fromValue<QObject*>(first), QStringLiteral("not an item"),
                                        QVariant::fromValue<QObject*>(second)});
    EXPECT_EQ(menu->actions(), (QList<QAction*>{first, second}));
    NSCatMenu::addItemsFromArray(menu, {});
    EXPECT_EQ(menu->actions().size(), 2);
    NSCatMenu::removeAllItems(menu);
    EXPECT_TRUE(menu->actions().isEmpty());
    delete menu;
}

TEST(KRIdMenuItem, KeepsTheIdentifierAsItWas)
{
    KRIdMenuItem item;
    QString id = QStringLiteral("share-1");
    item.setMenuItemId(id);
    // Changes the caller's string after it was handed over; the item must still hold the former
    // text.
    id.append(QStringLiteral("-changed"));
    EXPECT_EQ(item.getMenuItemId(), QVariant(QStringLiteral("share-1")));
}

TEST(NSCatImage, SortIndicatorsAndUprightDrawing)
{
    const QImage ascending = NSCatImage::imageForSortDirection(true);
    const QImage descending = NSCatImage::imageForSortDirection(false);
    ASSERT_FALSE(ascending.isNull());
    // Equal cache keys mean the same shared image data, not just equal pixels, so this also shows
    // that the image comes from the factory's cache.
    EXPECT_EQ(descending.cacheKey(),
              ImageFactory::getInstance()->imageFromBundle(QStringLiteral("NSDescendingSortIndicator")).cacheKey());
    EXPECT_NE(ascending.cacheKey(), descending.cacheKey());
    EXPECT_EQ(NSCatTableView::defaultTableHeaderSortImage().size(),
              NSCatTableView::defaultTableHeaderReverseSortImage().size());

    // A two-row image keeps its top row on top, at the opacity asked.
    QImage source(1, 2, QImage::Format_ARGB32);
    source.setPixelColor(0, 0, Qt::red);
    source.setPixelColor(0, 1, Qt::blue);
    QImage target(1, 2, QImage::Format_ARGB32);
    // White is in neither source row, so a pixel that was not drawn would show up.
    target.fill(Qt::white);
    {
        // The block ends the painter before the target's pixels are read.
        QPainter painter(&target);
        NSCatImage::drawFlippedInRect(painter, source, QRectF(0, 0, 1, 2), QPainter::CompositionMode_SourceOver, 1.0);
    }
    EXPECT_EQ(target.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(target.pixelColor(0, 1), QColor(Qt::blue));
}

TEST(NSCatTextField, CutsTheLineAtItsTailAndAgainOnResize)
{
    QLabel field;
    field.resize(80, 20);
    const QString text = QStringLiteral("Connected to the backup appliance in the living room");
    NSCatTextField::setStringValue(&field, text, 4);
    EXPECT_TRUE(field.text().endsWith(QChar(0x2026)));
    // Without its last character, the ellipsis, the shown text must be the beginning of the full
    // one.
    EXPECT_TRUE(text.startsWith(field.text().chopped(1)));
    EXPECT_EQ(NSCatTextField::fullStringValue(&field), text);
    // Qt holds back resize events for hidden widgets, so the field is shown first and the next
    // resize reaches the event filter at once.
    field.show();
    field.resize(2000, 20);
    EXPECT_EQ(field.text(), text);
    NSCatTextField::setStringValue(&field, QStringLiteral("<b>short</b>"), 4);
    EXPECT_EQ(field.textFormat(), Qt::PlainText);
}
