#pragma once

#include <QWidget>

// Base of the backup and share rows: the visible controls hang from the top edge in tag
// order without gaps, text fields as wide as the row, and 5 points stay below the last.
class KRResizableView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    // The tag that gives a control its place from the top (0, 1, 2, ...); -1 untagged.
    static void setTag(QWidget* view, int tag);
    static int tag(const QWidget* view);

    float computeHeightUsingFontSize(int size, bool useOnlyTextFields) const;
    void setFontSize(int size);
    void unhideControlIfHidden(QWidget* view);
    virtual void resizeControls();

protected:
    QList<QWidget*> subviews() const;
};
