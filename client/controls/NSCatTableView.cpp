/*
 * Supplies the sort images of a table header by asking NSCatImage for one direction each.
 */
#include "client/controls/NSCatTableView.h"

#include "client/controls/NSCatImage.h"

QImage NSCatTableView::defaultTableHeaderSortImage()
{
    return NSCatImage::imageForSortDirection(true);
}

QImage NSCatTableView::defaultTableHeaderReverseSortImage()
{
    return NSCatImage::imageForSortDirection(false);
}
