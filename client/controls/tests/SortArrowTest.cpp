// The sort arrow of a table's header points up for an ascending order and down for a
// descending one, whatever way the desktop's style draws Qt's orders.
#include "client/controls/KRSortArrowStyle.h"

#include <QDir>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>

#include <gtest/gtest.h>

namespace {

// Which way the arrow in the header's first section points: the dark pixels' rows are
// wider at its base. 1 up, -1 down, 0 none found.
int arrowDirection(const QImage& header, const QRect& section)
{
    QList<int> widths;
    // The arrow stands in the section's last quarter, clear of its title and its border lines.
    for (int y = section.top() + 1; y < section.bottom() - 1; ++y) {
        int dark = 0;
        for (int x = section.left() + section.width() * 3 / 4; x < section.right() - 2; ++x)
            if (qGray(header.pixel(x, y)) < 128)
                ++dark;
        if (dark > 0)
            widths.append(dark);
    }
    if (widths.size() < 2 || widths.first() == widths.last())
        return 0;
    return widths.first() < widths.last() ? 1 : -1;
}

TEST(SortArrowTest, UpForAscendingDownForDescending)
{
    QStandardItemModel model(1, 2);
    model.setHorizontalHeaderLabels({QStringLiteral("Date"), QStringLiteral("Description")});
    QTableView table;
    table.setModel(&model);
    table.resize(400, 120);
    QHeaderView* header = table.horizontalHeader();
    header->setSortIndicatorShown(true);
    KRSortArrowStyle::applyTo(header);
    table.setColumnWidth(0, 200);
    table.show();
    const QString folder = QStringLiteral(KAVRO_ARTEFACTS_DIR "/controls");
    QDir().mkpath(folder);
    for (const auto& [order, direction, name] : {std::tuple{Qt::AscendingOrder, 1, "sort_arrow_ascending"},
                                                 std::tuple{Qt::DescendingOrder, -1, "sort_arrow_descending"}}) {
        header->setSortIndicator(0, order);
        const QImage shot = header->grab().toImage();
        shot.save(folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
        EXPECT_EQ(arrowDirection(shot, QRect(0, 0, header->sectionSize(0), shot.height())), direction) << name;
    }
}

} // namespace
