#pragma once

#include <QImage>

// The table header's sort images.
class NSCatTableView {
public:
    static QImage defaultTableHeaderSortImage();
    static QImage defaultTableHeaderReverseSortImage();
};
