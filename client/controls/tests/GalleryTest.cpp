// The gallery: every control in its states, one screenshot each under
// <build>/artefacts/controls/, with the geometry the controls promise.
#include "client/controls/ImageFactory.h"
#include "client/controls/KRActionButtonCell.h"
#include "client/controls/KRBackgroundTabView.h"
#include "client/controls/KRBoldedTextField.h"
#include "client/controls/KRCenteredSegmentedControl.h"
#include "client/controls/KRDesignSpace.h"
#include "client/controls/KRGlowView.h"
#include "client/controls/KRGradientView.h"
#include "client/controls/KRHeaderContainerView.h"
#include "client/controls/KRHighlightButton.h"
#include "client/controls/KRHighlightedView.h"
#include "client/controls/KRImageTextCell.h"
#include "client/controls/KRInactiveMatrix.h"
#include "client/controls/KROutlineView.h"
#include "client/controls/SelectionHighlight.h"
#include "client/controls/KRProgressIndicator.h"
#include "client/controls/KRResizableView.h"
#include "client/controls/KRShadowTextField.h"
#include "client/controls/KRSplitView.h"
#include "client/controls/KRTextField.h"
#include "client/controls/KRToolTipPanelController.h"
#include "client/controls/KRToolTipTextField.h"
#include "client/controls/KRToolTipView.h"
#include "client/controls/KRTransparentWindow.h"
#include "client/controls/NSCatBezierPath.h"
#include "client/controls/PolishedWindow.h"
#include "client/controls/RoundedBox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// GoogleTest builds a new fixture for each test, so page and shots start out empty. A test sizes
// page, fills it with place(), calls save() and reads pixels from shots.last(). Page owns the
// widgets placed on it and deletes them with itself, so the tests create them with new and do not
// delete them.
class Gallery : public ::testing::Test {
protected:
    void SetUp() override
    {
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
        page.setAutoFillBackground(true);
        QPalette p = page.palette();
        // The pixel checks compare with this grey to tell that a control painted nothing at a
        // spot, so a change here has to be made in those checks as well.
        p.setColor(QPalette::Window, QColor(236, 236, 236));
        page.setPalette(p);
    }

    static QString folder()
    {
        const QString path = QStringLiteral(KAVRO_ARTEFACTS_DIR) + QStringLiteral("/controls");
        QDir().mkpath(path);
        return path;
    }

    // Shows the page and keeps its picture.
    void save(QWidget* widget, const QString& name)
    {
        // Showing the widget and running the pending events lets layouts and resizes settle before
        // the picture is taken.
        widget->show();
        QCoreApplication::processEvents();
        // grab() renders the widget with its children in device pixels. The tests index the
        // picture with widget coordinates, and the two agree at a device pixel ratio of 1.
        const QImage shot = widget->grab().toImage();
        // The ASSERT_ macros return without a value, so this function has to be void and hands its
        // picture over through shots.
        ASSERT_FALSE(shot.isNull());
        const QString file = folder() + QLatin1Char('/') + name + QStringLiteral(".png");
        ASSERT_TRUE(shot.save(file)) << file.toStdString();
        shots.append(shot);
    }

    template <typename T>
    T* place(T* widget, int x, int y, int w, int h)
    {
        // setParent moves the widget to (0, 0) of its new parent, so the geometry has to be set
        // after it.
        widget->setParent(&page);
        widget->setGeometry(x, y, w, h);
        return widget;
    }

    QLabel* caption(const QString& text, int x, int y)
    {
        auto* label = place(new QLabel(text), x, y, 260, 16);
        return label;
    }

    QWidget page;
    QList<QImage> shots;
};

const QString kLong = QStringLiteral(
    "A very long text that cannot fit into the width of its field and is therefore cut at its tail end");

}

TEST_F(Gallery, OutlineRowHighlights)
{
    page.resize(340, 120);
    // The rows are 30 high with a step of 34. They start at y 10, 44 and 78, and their middles lie
    // at 25, 59 and 93, the heights sampled below.
    for (int state = 0; state < 3; ++state) {
        auto* row = place(new KROutlineView, 10, 10 + state * 34, 320, 30);
        row->setHighlightOffset(4);
        row->setHighlighted(state);
        auto* text = new KRBoldedTextField(QStringLiteral("Highlight :^%1:^").arg(state), row);
        text->setGeometry(10, 6, 300, 18);
    }
    save(&page, QStringLiteral("outline_view"));
    const QImage& shot = shots.last();
    // State 1: the active highlight from x 14 (offset 4) on; state 0: the page shows.
    EXPECT_EQ(shot.pixelColor(12, 10 + 34 + 15), QColor(236, 236, 236));
    EXPECT_EQ(shot.pixelColor(20, 10 + 34 + 15), page.palette().color(QPalette::Active, QPalette::Highlight));
    EXPECT_EQ(shot.pixelColor(12, 25), QColor(236, 236, 236));
    EXPECT_EQ(shot.pixelColor(20, 10 + 68 + 15), selectionHighlight(page.palette(), false));
    // Focused and unfocused selections look different, whatever the palette gives.
    EXPECT_NE(shot.pixelColor(20, 10 + 34 + 15), shot.pixelColor(20, 10 + 68 + 15));
}

TEST_F(Gallery, GradientRows)
{
    page.resize(340, 150);
    for (int state = 0; state < 3; ++state) {
        auto* row = place(new KRGradientView, 10, 10 + state * 45, 320, 40);
        row->setHighlighted(state);
        auto* text = new KRTextField(row);
        text->setGeometry(0, 4, 320, 16);
        text->setStringValue(QStringLiteral("Documents :^(state %1):^").arg(state), QStringLiteral(":^"));
    }
    save(&page, QStringLiteral("gradient_view"));
    // 40 points high with bottom offset 9: the gradient covers 39 - 9 = 30 from the top.
    const QImage& shot = shots.last();
    // Row 0 starts at page y 10, so its gradient fills y 10 to 39: y 35 must differ from the page,
    // and y 41 must not. Both lie below the text field, which ends at row y 20.
    EXPECT_NE(shot.pixelColor(160, 10 + 25), QColor(236, 236, 236));
    EXPECT_EQ(shot.pixelColor(160, 10 + 31), QColor(236, 236, 236));
}

TEST_F(Gallery, GlowAndHighlightedViews)
{
    page.resize(380, 90);
    place(new KRGlowView, 10, 10, 110, 70); // no glow colour: nothing
    auto* glow = place(new KRGlowView, 135, 10, 110, 70);
    glow->setGlowColor(QColor(90, 160, 230));
    auto* lit = place(new KRHighlightedView, 260, 10, 110, 70);
    lit->setGlowColor(QColor(120, 200, 120));
    lit->setHighlightColor(QColor(255, 220, 120, 160));
    lit->setIsHighlighted(true);
    save(&page, QStringLiteral("glow_view"));
    const QImage& shot = shots.last();
    // The samples are the centres of the first two views: 10 + 110 / 2 = 65 and 135 + 110 / 2 =
    // 190 across, 10 + 70 / 2 = 45 down. The third view has no pixel check.
    EXPECT_EQ(shot.pixelColor(65, 45), QColor(236, 236, 236));
    EXPECT_NE(shot.pixelColor(190, 45), QColor(236, 236, 236));
}

TEST_F(Gallery, HeaderContainer)
{
    page.resize(320, 200);
    auto* list = place(new QListWidget, 10, 10, 300, 180);
    list->addItems({QStringLiteral("Documents"), QStringLiteral("Pictures"), kLong});
    auto* header = KRHeaderContainerView::headerContainerView();
    // The container takes over the parent and the geometry of the view it is given, so the list
    // has to be placed on page before this call.
    header->setContainedView(list);
    header->setTitle(QStringLiteral("Backups"));
    EXPECT_EQ(header->parentWidget(), &page);
    EXPECT_EQ(header->geometry(), QRect(10, 10, 300, 180));
    // The list is now inset in the 300 by 180 container: 1 point at the left, right and bottom, 17
    // at the top. That gives 1 + 298 + 1 = 300 and 17 + 162 + 1 = 180.
    EXPECT_EQ(list->geometry(), QRect(1, 17, 298, 162));
    save(&page, QStringLiteral("header_container"));

    QWidget loose;
    loose.resize(50, 50);
    auto* orphanHeader = KRHeaderContainerView::headerContainerView();
    orphanHeader->setContainedView(&loose);
    EXPECT_EQ(orphanHeader->parentWidget(), nullptr) << "a view outside any window leaves the container outside";
    // loose lives on the stack, while a QWidget deletes its children when it is destroyed.
    // Clearing the parent first keeps the delete below from reaching it.
    loose.setParent(nullptr);
    delete orphanHeader;
}

TEST_F(Gallery, TextFields)
{
    page.resize(360, 170);
    auto* spans = place(new KRTextField, 0, 10, 350, 16);
    // The marker :^ opens and closes a span, so this text has two. KRTextField is handed the
    // marker as second argument; the bolded and shadow fields below get the text alone.
    spans->setStringValue(QStringLiteral("Regular :^bold:^ regular :^bold again:^ end"), QStringLiteral(":^"));
    auto* longField = place(new KRTextField, 0, 32, 350, 16);
    longField->setStringValue(kLong, QStringLiteral(":^"));
    auto* bolded = place(new KRBoldedTextField, 10, 56, 340, 20);
    bolded->setStringValue(QStringLiteral("Last backup: :^Today, 10:42:^"));
    auto* shadow = place(new KRShadowTextField, 10, 80, 340, 20);
    shadow->setStringValue(QStringLiteral("Connected to :^Living Room:^"));
    auto* disabled = place(new KRBoldedTextField, 10, 104, 340, 20);
    disabled->setStringValue(QStringLiteral("Disabled :^field:^"));
    disabled->setEnabled(false);
    auto* cut = place(new KRBoldedTextField, 10, 128, 200, 20);
    cut->setStringValue(QStringLiteral(":^Bold:^ ") + kLong);
    save(&page, QStringLiteral("text_field"));
}

TEST_F(Gallery, ResizableRowStacking)
{
    page.resize(340, 140);
    auto* row = place(new KRResizableView, 10, 10, 320, 10);
    row->setAutoFillBackground(true);
    QPalette p = row->palette();
    p.setColor(QPalette::Window, Qt::white);
    row->setPalette(p);
    auto* title = new KRTextField(row);
    title->resize(300, 40);
    title->setStringValue(QStringLiteral(":^Pictures:^ on Living Room"), QStringLiteral(":^"));
    auto* bar = new KRProgressIndicator(row);
    bar->resize(200, 16);
    bar->setDoubleValue(42);
    auto* detail = new KRTextField(row);
    detail->resize(300, 40);
    detail->setStringValue(kLong, QStringLiteral(":^"));
    // The tags give the order from top to bottom. The geometry is checked right after setFontSize,
    // with no events run in between, so the stacking has to be done within these calls.
    KRResizableView::setTag(title, 0);
    KRResizableView::setTag(bar, 1);
    KRResizableView::setTag(detail, 2);
    row->setFontSize(12);
    // Text height depends on the font, so it is measured, not written down. If both texts were 15
    // high, the bar would sit at y 15, the detail at 15 + 16 = 31, and the row would be 31 + 15 +
    // 5 = 51 high.
    const int titleHeight = title->height();
    EXPECT_GT(titleHeight, 0);
    EXPECT_EQ(bar->pos(), QPoint(5, titleHeight));
    EXPECT_EQ(detail->y(), titleHeight + 16);
    EXPECT_EQ(row->height(), titleHeight + 16 + detail->height() + 5) << "5 points below the last control";
    save(&page, QStringLiteral("resizable_view"));
}

TEST_F(Gallery, ProgressBars)
{
    page.resize(240, 140);
    // Both ends of the range, two fractional values, and 50, which at index 2 is also drawn
    // disabled. The loop's limit of 5 has to match the number of values.
    const double values[] = {0, 33.333, 50, 99.5, 100};
    for (int i = 0; i < 5; ++i) {
        auto* bar = place(new KRProgressIndicator, 10, 10 + i * 24, 220, 16);
        bar->setProgressFillColor(QColor(70, 130, 220));
        bar->setDoubleValue(values[i]);
        if (i == 2)
            bar->setEnabled(false);
    }
    save(&page, QStringLiteral("progress_indicator"));
}

TEST_F(Gallery, ImageTextCells)
{
    page.resize(300, 140);
    auto* table = place(new QTableView, 10, 10, 280, 120);
    auto* model = new QStandardItemModel(4, 1, table);
    const QStringList names{QStringLiteral("report.pdf"), QStringLiteral("deleted.txt"), kLong,
                            QStringLiteral("holiday.jpg")};
    for (int i = 0; i < 4; ++i) {
        auto* item = new QStandardItem(names[i]);
        item->setIcon(ImageFactory::getInstance()->imageForFileType(QFileInfo(names[i]).suffix()));
        // Row 2 is struck through, too long for its column and selected further down, so the three
        // effects meet in one row.
        item->setData(i == 1 || i == 2, KRImageTextCell::StrikeLineRole);
        model->setItem(i, 0, item);
    }
    table->setModel(model);
    // setItemDelegate does not take ownership, so the cell gets the table as parent and is deleted
    // with it.
    auto* cell = new KRImageTextCell(table);
    // The cell is told whether its table counts as active; the test does not move the keyboard
    // focus. The two saves differ in this flag, and the colour of the selected row has to follow
    // it.
    cell->superviewIsActive(true);
    table->setItemDelegate(cell);
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    table->setColumnWidth(0, 270);
    // This comes after setModel, which gives the view a new selection model and would drop an
    // earlier selection.
    table->selectRow(2);
    save(&page, QStringLiteral("image_text_cell"));
    // Left of the icon, below the grid line above the row.
    const QPoint inSelectedRow = table->viewport()->mapTo(&page, table->visualRect(model->index(2, 0)).topLeft())
        + QPoint(2, 3);
    // visualRect is in viewport coordinates while the picture covers page, hence the mapping
    // above. It is done after the first save, when the table has been shown and laid out.
    EXPECT_EQ(shots.last().pixelColor(inSelectedRow), selectionHighlight(table->palette(), true));

    cell->superviewIsActive(false);
    save(&page, QStringLiteral("image_text_cell_unfocused"));
    EXPECT_EQ(shots.last().pixelColor(inSelectedRow), selectionHighlight(table->palette(), false));
}

TEST_F(Gallery, ToolTipBalloon)
{
    page.resize(300, 120);
    auto* field = place(new QLineEdit, 20, 20, 200, 22);
    page.show();
    KRToolTipPanelController tip;
    tip.setAttachedControl(field);
    tip.setToolTipText(QStringLiteral("The character \u201c/\u201d cannot be used here."));
    // The window expected below is this field plus 20 in width and 40 in height: 200 + 20 = 220
    // and 14 + 40 = 54.
    tip.textField()->resize(200, 14);
    tip.show();
    EXPECT_EQ(tip.window()->size(), QSize(220, 54));
    const QPoint corner = field->mapToGlobal(QPoint(0, field->height()));
    EXPECT_EQ(tip.window()->pos(), QPoint(corner.x() + 20, corner.y() + 25));
    save(tip.window(), QStringLiteral("tool_tip"));
    const QImage& shot = shots.last();
    EXPECT_EQ(shot.size(), QSize(220, 54));
    // At y 5, beside the balloon's body, x 27 is painted and x 200 is not. At the lower end, equal
    // alpha at x 27 and in the body shows that the pointer is at the top.
    EXPECT_EQ(shot.pixelColor(200, 5).alpha(), 0) << "see-through beside the pointer";
    EXPECT_GT(shot.pixelColor(110, 45).alpha(), 200) << "the balloon's body";
    EXPECT_GT(shot.pixelColor(27, 5).alpha(), 0) << "the pointer at the top";
    EXPECT_EQ(shot.pixelColor(27, 50).alpha(), shot.pixelColor(110, 45).alpha()) << "no pointer below";
}

TEST_F(Gallery, PolishedWindow)
{
    PolishedWindow window;
    auto* toolbar = new QToolBar;
    toolbar->addAction(QStringLiteral("Back Up"));
    window.setToolbar(toolbar);
    window.setCentralWidget(new QLabel(QStringLiteral("   Window contents")));
    window.resize(420, 260);
    save(&window, QStringLiteral("polished_window"));
    // The window is resized while already shown. The size check fails if the toolbar or the
    // contents force a minimum above 160 by 160.
    window.resize(160, 160);
    save(&window, QStringLiteral("polished_window_small"));
    EXPECT_EQ(shots.last().size(), QSize(160, 160));
}

TEST_F(Gallery, RoundedBoxes)
{
    page.resize(460, 300);
    auto* tab = place(new RoundedBox, 10, 10, 210, 130);
    tab->setTitle(QStringLiteral("Status"));
    auto* full = place(new RoundedBox, 240, 10, 210, 130);
    full->setTitle(QStringLiteral("Full title bar"));
    full->setDrawsFullTitleBar(true);
    auto* selected = place(new RoundedBox, 10, 160, 210, 130);
    selected->setTitle(QStringLiteral("Selected"));
    selected->setSelected(true);
    auto* plain = place(new RoundedBox, 240, 160, 210, 130);
    // This box combines a title wider than its 210 points with a flat background colour and no
    // border.
    plain->setTitle(kLong);
    plain->setDrawsGradientBackground(false);
    plain->setBackgroundColor(QColor(250, 250, 230));
    plain->setBorderWidth(0);
    save(&page, QStringLiteral("rounded_box"));
}

TEST_F(Gallery, BackgroundTabView)
{
    page.resize(360, 200);
    auto* tabs = place(new KRBackgroundTabView, 10, 10, 340, 180);
    tabs->addTab(new QLabel(QStringLiteral("Status")), QStringLiteral("Status"));
    tabs->addTab(new QLabel(QStringLiteral("Activity")), QStringLiteral("Activity Log"));
    save(&page, QStringLiteral("background_tab_view"));
}

TEST_F(Gallery, SplitViewPanes)
{
    QWidget window;
    window.resize(700, 200);
    auto* split = new KRSplitView(&window);
    auto* left = new QListWidget;
    left->addItems({QStringLiteral("Backups"), QStringLiteral("Shares")});
    split->addWidget(left);
    split->addWidget(new QLabel(QStringLiteral("  Details")));
    split->setGeometry(0, 0, 700, 200);
    window.show();
    // With the handle counted, the sizes add up to the full 700. The handle's width is queried in
    // the totals below too, so the checks hold whatever it is.
    split->setSizes({150, 700 - 150 - split->handleWidth()});
    split->adjustSubviews();
    EXPECT_EQ(split->sizes().value(0), 200) << "a pane is never below 200 points";
    // This leaves 350 points for the panes, less than two minimums of 200. The right pane keeps
    // its 200 and the left one gives way to 150, so the left minimum holds only while both fit.
    split->resize(200 + 150 + split->handleWidth(), 200);
    EXPECT_EQ(split->sizes().value(1), 200);
    EXPECT_EQ(split->sizes().value(0), 150);
    split->resize(700, 200);
    EXPECT_EQ(split->sizes().value(0), 200) << "back to its minimum, the right pane takes the rest";
    EXPECT_EQ(split->sizes().value(1), 700 - 200 - split->handleWidth());
    split->setSizes({260, 700 - 260 - split->handleWidth()});
    split->adjustSubviews(); // a divider drag
    split->resize(640, 200);
    EXPECT_EQ(split->sizes().value(0), 260) << "the left pane keeps its width";
    save(&window, QStringLiteral("split_view"));
}

TEST_F(Gallery, SmallControls)
{
    page.resize(420, 160);
    place(new KRHighlightButton(QStringLiteral("Learn more")), 10, 10, 120, 20);
    auto* off = place(new KRHighlightButton(QStringLiteral("Disabled link")), 140, 10, 120, 24);
    off->setEnabled(false);
    auto* tabs = place(new KRCenteredSegmentedControl, 0, 44, 100, 28);
    for (const char* t : {"Status", "Backup and Restore", "Sharing", "Activity"})
        tabs->addTab(QString::fromLatin1(t));
    // This has to follow the addTab calls, since the position and the width of 100 above were set
    // while the control had no tabs.
    tabs->centerAndResize();
    auto* gear = place(new KRActionButtonCell, 10, 86, 34, 22);
    gear->setMenu(new QMenu(gear));
    auto* pressed = place(new KRActionButtonCell, 54, 86, 34, 22);
    pressed->setDown(true);
    auto* matrix = place(new KRInactiveMatrix, 110, 84, 300, 60);
    auto* layout = new QVBoxLayout(matrix);
    auto* on = new QRadioButton(QStringLiteral("Back up automatically"));
    on->setChecked(true);
    layout->addWidget(on);
    layout->addWidget(new QRadioButton(QStringLiteral("Back up manually")));
    save(&page, QStringLiteral("small_controls"));
}

TEST_F(Gallery, RoundedShapes)
{
    QImage canvas(360, 120, QImage::Format_ARGB32);
    canvas.fill(QColor(236, 236, 236));
    {
        // The inner block ends the painter before the canvas is saved and its pixels are read.
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing);
        // From here on y counts upwards from the bottom edge of the canvas. A design y of 68 lands
        // on picture y 120 - 68 = 52, the row checked at the end.
        KRDesignSpace::begin(painter, canvas.height());
        painter.fillPath(NSCatBezierPath::bezierPathWithRoundedRect(QRectF(10, 10, 100, 60), 12).toPainterPath(),
                         QColor(120, 170, 230));
        // The radius of 20 is more than half the height of 20, so the corners cannot have it in
        // full.
        painter.fillPath(NSCatBezierPath::bezierPathWithRoundedRect(QRectF(10, 80, 100, 20), 20).toPainterPath(),
                         QColor(230, 170, 120));
        painter.fillPath(NSCatBezierPath::toolTipForRect(QRectF(130, 10, 100, 60), 10).toPainterPath(),
                         QColor(255, 250, 212));
        painter.fillRect(QRectF(250, 10, 100, 60), QColor(90, 90, 90));
        NSCatBezierPath::fillCorners(painter, QRectF(250, 10, 100, 60), 15);
        painter.setPen(QPen(Qt::black, 2));
        NSCatBezierPath::drawAll4Borders(painter, QRectF(250, 80, 100, 30), 8, false);
    }
    ASSERT_TRUE(canvas.save(folder() + QStringLiteral("/rounded_shapes.png")));
    // The balloon's pointer points up on the screen.
    EXPECT_EQ(canvas.pixelColor(130 + 10 + 16, 120 - 10 - 58), QColor(255, 250, 212));
}
