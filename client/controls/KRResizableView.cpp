/*
 * Stacks a row's direct child widgets by tag and fits the row's height to them. Changing the font
 * size or showing a hidden control ends in resizeControls(), which reads the children's current
 * heights, so those must be final before it runs.
 */
#include "client/controls/KRResizableView.h"

#include "client/controls/KRTextField.h"

#include <cmath>

void KRResizableView::setTag(QWidget* view, int tag)
{
    view->setProperty("kavroTag", tag);
}

int KRResizableView::tag(const QWidget* view)
{
    const QVariant value = view->property("kavroTag");
    // The -1 of an untagged view matches no place in the layout loop, which counts from 0.
    return value.isValid() ? value.toInt() : -1;
}

QList<QWidget*> KRResizableView::subviews() const
{
    return findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
}

float KRResizableView::computeHeightUsingFontSize(int size, bool useOnlyTextFields) const
{
    int total = 0;
    for (QWidget* view : subviews()) {
        // isHidden() asks about the control's own state, so this also works while the row itself
        // is not on screen.
        if (view->isHidden())
            continue;
        if (auto* field = qobject_cast<KRTextField*>(view))
            total = int(total + field->computeHeightUsingFontSize(size));
        else if (!useOnlyTextFields)
            total = int(total + view->height());
    }
    return float(total + 5);
}

void KRResizableView::setFontSize(int size)
{
    for (QWidget* view : subviews()) {
        if (auto* field = qobject_cast<KRTextField*>(view))
            field->setFontSize(size);
    }
    resizeControls();
}

void KRResizableView::unhideControlIfHidden(QWidget* view)
{
    if (view && view->isHidden()) {
        view->show();
        resizeControls();
    }
}

void KRResizableView::resizeControls()
{
    const QList<QWidget*> views = subviews();
    if (views.isEmpty()) {
        update();
        return;
    }
    int total = 0;
    for (QWidget* view : views) {
        if (!view->isHidden())
            total += view->height();
    }
    resize(width(), total + 5);
    // The design's origins are measured up from the bottom; from the top each control
    // simply starts where the ones above it end.
    float used = 0;
    // Controls of 20 and 30 tagged 0 and 1 land at 0 and 20 in a row 55 high. A missing tag leaves
    // no gap, and of two equal tags the first child found is placed.
    for (int t = 0; t < views.size(); ++t) {
        QWidget* view = nullptr;
        for (QWidget* candidate : views) {
            if (tag(candidate) == t) {
                view = candidate;
                break;
            }
        }
        if (!view || view->isHidden())
            continue;
        const int h = view->height();
        if (qobject_cast<KRTextField*>(view))
            view->setGeometry(-10, int(used), width() - 10, h);
        else
            view->move(5, int(used));
        used += h;
    }
    update();
}
