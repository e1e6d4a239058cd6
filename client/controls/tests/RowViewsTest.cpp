/*
 * Checks the views that make up a list row: highlight, stacked controls, text with bold pieces,
 * progress bar and image cell. Static helpers such as highlightRect(), barWidth() and strikeLine()
 * are compared with worked numbers. The painted results are read as pixels from grab(), which
 * renders a widget without showing it. The layout tests share one flow: controls get a tag, the
 * row stacks them by it and then sets its own height from what it placed.
 */
#include "client/controls/KRBoldedTextField.h"
#include "client/controls/KRImageTextCell.h"
#include "client/controls/KROutlineView.h"
#include "client/controls/KRProgressIndicator.h"
#include "client/controls/KRResizableView.h"
#include "client/controls/KRTextField.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>

#include <cmath>

using Span = KRTextSpans::Span;

TEST(KROutlineView, HighlightUsesThePaletteAndItsOffset)
{
    // The highlight starts at the offset and stops 2 short of the right edge: 100 - 4 - 2 = 94.
    EXPECT_EQ(KROutlineView::highlightRect(QRectF(0, 0, 100, 20), 4), QRectF(4, 0, 94, 20));

    KROutlineView view;
    view.resize(100, 20);
    view.setHighlightOffset(4);
    QPalette palette = view.palette();
    palette.setColor(QPalette::Active, QPalette::Highlight, QColor(10, 20, 200));
    palette.setColor(QPalette::Inactive, QPalette::Highlight, QColor(150, 150, 150));
    view.setPalette(palette);
    struct Case {
        int state;
        bool draws;
        QColor atMiddle;
    };
    // Taken before a highlight is set, this is the reference for an untouched view; it spares the
    // test from assuming what colour an empty view has.
    const QColor none = view.grab().toImage().pixelColor(50, 10);
    // State 1 takes the palette's active highlight colour and 2 the inactive one. State 0 paints
    // nothing, and neither does state 1 when drawing is switched off.
    for (const Case& c : {Case{1, true, QColor(10, 20, 200)}, Case{2, true, QColor(150, 150, 150)},
                          Case{0, true, none}, Case{1, false, none}}) {
        view.setHighlighted(c.state);
        view.setDrawsHighlight(c.draws);
        const QImage shot = view.grab().toImage();
        EXPECT_EQ(shot.pixelColor(50, 10), c.atMiddle) << c.state << c.draws;
        EXPECT_EQ(shot.pixelColor(2, 10), none) << "left of the offset stays clear";
    }
    // A background colour covers the highlight.
    view.setDrawsHighlight(true);
    view.setHighlighted(1);
    view.setBackgroundColor(Qt::white);
    EXPECT_EQ(view.grab().toImage().pixelColor(50, 10), QColor(Qt::white));
}

TEST(KRResizableView, VisibleControlsHangFromTheTopInTagOrder)
{
    KRResizableView row;
    row.resize(300, 10);
    QWidget* controls[3];
    const int heights[3] = {20, 30, 40};
    // Created in another order than their tags.
    for (int i : {2, 0, 1}) {
        controls[i] = new QWidget(&row);
        controls[i]->resize(50, heights[i]);
        KRResizableView::setTag(controls[i], i);
    }
    // The row is never shown, so isVisible() is false for its children; the layout has to go by
    // whether a control was explicitly hidden. Each one sits at x 5 right below the one before,
    // and 5 is added to the total height.
    row.resizeControls();
    EXPECT_EQ(row.height(), 20 + 30 + 40 + 5);
    EXPECT_EQ(controls[0]->pos(), QPoint(5, 0));
    EXPECT_EQ(controls[1]->pos(), QPoint(5, 20));
    EXPECT_EQ(controls[2]->pos(), QPoint(5, 50));

    controls[1]->hide();
    row.resizeControls();
    EXPECT_EQ(row.height(), 20 + 40 + 5) << "the row shrinks by the hidden control";
    EXPECT_EQ(controls[2]->pos(), QPoint(5, 20)) << "the next control moves up";

    // Unhiding a visible control lays nothing out.
    controls[2]->move(80, 80);
    row.unhideControlIfHidden(controls[2]);
    EXPECT_EQ(controls[2]->pos(), QPoint(80, 80));
    row.unhideControlIfHidden(controls[1]);
    EXPECT_FALSE(controls[1]->isHidden());
    EXPECT_EQ(controls[2]->pos(), QPoint(5, 50));
    EXPECT_EQ(row.height(), 95);

    EXPECT_EQ(row.computeHeightUsingFontSize(12, false), 95.0f);
    // With the flag set only text fields count, so these plain widgets add nothing and just the
    // row's extra 5 is left.
    EXPECT_EQ(row.computeHeightUsingFontSize(12, true), 5.0f) << "no text fields";
    for (QWidget* c : controls)
        c->hide();
    EXPECT_EQ(row.computeHeightUsingFontSize(12, false), 5.0f);
}

TEST(KRResizableView, TextFieldsStretchToTheRowAndFollowTheFontSize)
{
    KRResizableView row;
    row.resize(300, 10);
    auto* label = new KRTextField(&row);
    KRResizableView::setTag(label, 0);
    const qreal line10 = KRTextField::defaultLineHeight(KRTextField::helvetica(10, false));
    // The added 1 makes up for the fraction that int() drops. With a line of 11.5, for example,
    // three lines need 34.5, and a height of 34 would hold only two whole ones.
    label->resize(100, int(3 * line10) + 1); // room for three lines at size 10
    auto* other = new QWidget(&row);
    other->resize(40, 16);
    KRResizableView::setTag(other, 1);

    row.setFontSize(10);
    EXPECT_EQ(label->height(), int(std::trunc(3 * line10)));
    // A text field is stretched to the row's width less 10 and moved to x -10, unlike other
    // controls, which keep their size and go to x 5.
    EXPECT_EQ(label->geometry(), QRect(-10, 0, 290, label->height()));
    EXPECT_EQ(other->pos(), QPoint(5, label->height()));
    EXPECT_EQ(row.height(), label->height() + 16 + 5);

    const qreal boldLine = KRTextField::defaultLineHeight(KRTextField::helvetica(10, true));
    // The computed height counts in bold lines: as many whole ones as fit into the present height,
    // times the bold line height.
    EXPECT_FLOAT_EQ(label->computeHeightUsingFontSize(10),
                    float(std::trunc(label->height() / boldLine) * boldLine));
    // A label lower than one line at the new size gets no height.
    label->resize(100, 5);
    label->setFontSize(40);
    EXPECT_EQ(label->height(), 0);
}

TEST(KRTextField, DelimiterMarksChooseBoldPieces)
{
    KRTextField field;
    field.setStringValue(QStringLiteral("no marks at all"), QStringLiteral(":^"));
    EXPECT_EQ(field.spans(), (QList<Span>{{QStringLiteral("no marks at all"), false}}));
    // Each mark switches between regular and bold, starting with regular, so the four marks give
    // five pieces with the second and fourth in bold. stringValue() keeps the marks; only the
    // displayed text drops them.
    field.setStringValue(QStringLiteral("a:^B:^c:^D:^e"), QStringLiteral(":^"));
    EXPECT_EQ(field.spans(), (QList<Span>{{"a", false}, {"B", true}, {"c", false}, {"D", true}, {"e", false}}));
    EXPECT_EQ(field.displayedText(), QStringLiteral("aBcDe"));
    EXPECT_EQ(field.stringValue(), QStringLiteral("a:^B:^c:^D:^e"));
    EXPECT_EQ(field.headIndent(), KRTextField::defaultLineHeight(field.regularFont()));
    // The measured width is the drawn one: bold pieces in bold, no marks.
    field.setStringValue(QStringLiteral(":^Band Recordings"), QStringLiteral(":^"));
    EXPECT_EQ(field.sizeOfText().width(), QFontMetricsF(field.boldFont()).horizontalAdvance(QStringLiteral("Band Recordings")));

    KRBoldedTextField bolded;
    // This class is given no delimiter and takes the same marks by itself; its text() already
    // comes without them.
    bolded.setStringValue(QStringLiteral("Backing up :^Photos:^ now"));
    EXPECT_EQ(bolded.text(), QStringLiteral("Backing up Photos now"));
    EXPECT_EQ(bolded.spans()[1], (Span{QStringLiteral("Photos"), true}));
    bolded.setStringValue(QStringLiteral(""));
    EXPECT_EQ(bolded.text(), QStringLiteral(""));
}

TEST(KRProgressIndicator, BarWidthAndLabel)
{
    struct Case {
        double value, width;
    };
    // Below 99 the value is a share of the full width, 98.9 giving 197.8. From 99 on it is a share
    // of 198, so 99 gives 196.02 and a full bar ends 2 short of the edge.
    const Case cases[] = {{0, 0}, {50, 100}, {98.9, 197.8}, {99, 198 * 0.99}, {99.5, 198 * 0.995}, {100, 198}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(KRProgressIndicator::barWidth(200, c.value), c.width) << c.value;
    // NaN has to come through as NaN, since the comparison that picks the width is false for it
    // either way.
    EXPECT_TRUE(std::isnan(KRProgressIndicator::barWidth(200, std::nan(""))));
    EXPECT_EQ(KRProgressIndicator::labelText(100), QStringLiteral("100.00 %"));
    EXPECT_EQ(KRProgressIndicator::labelText(3.14159), QStringLiteral("3.14 %"));

    KRProgressIndicator bar;
    bar.resize(200, 16);
    bar.setProgressFillColor(QColor(0, 0, 255));
    bar.setDoubleValue(50);
    const QImage shot = bar.grab().toImage();
    EXPECT_EQ(shot.pixelColor(20, 3), QColor(0, 0, 255)) << "filled half";
    EXPECT_NE(shot.pixelColor(180, 3), QColor(0, 0, 255));
    bar.setDoubleValue(std::nan(""));
    bar.grab(); // draws no bar, no crash
}

TEST(KRImageTextCell, BandAndStrikeLine)
{
    const QRectF frame(0, 0, 120, 20);
    // The flag moves the band in by 4 and up by 1: the right edge stays at 120, so the width falls
    // to 116, while the height is 16 both ways.
    EXPECT_EQ(KRImageTextCell::contentBand(frame, false), QRectF(0, 3, 120, 16));
    EXPECT_EQ(KRImageTextCell::contentBand(frame, true), QRectF(4, 2, 116, 16));
    const QRectF band = KRImageTextCell::contentBand(frame, true);
    // A short text: the line covers the text; a long one stops at the band's end.
    EXPECT_EQ(KRImageTextCell::strikeLine(band, true, 30), QLineF(20, 10, 50, 10));
    EXPECT_EQ(KRImageTextCell::strikeLine(band, true, 500), QLineF(20, 10, 120, 10));
    EXPECT_EQ(KRImageTextCell::strikeLine(KRImageTextCell::contentBand(frame, false), false, 500),
              QLineF(0, 11, 120, 11));
}
