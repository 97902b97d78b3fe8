// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/result_header_view.h"

#include <QStyleOptionHeader>

ResultHeaderView::ResultHeaderView(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
}

void ResultHeaderView::initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const
{
    QHeaderView::initStyleOptionForIndex(option, logicalIndex);
    // Both sides' header margin are taken from the section width: with a 60-pixel section and a
    // margin metric of 4, a head wider than 52 pixels is cut.
    const int margin = 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, option, this);
    const int room = sectionSize(logicalIndex) - margin;
    if (option->fontMetrics.horizontalAdvance(option->text) > room) {
        option->text =
            option->fontMetrics.elidedText(option->text, Qt::ElideRight, std::max(room, 0));
        option->textAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    }
}

QString ResultHeaderView::shownText(int logicalIndex) const
{
    QStyleOptionHeader option;
    // The options shared by all heads come first, as when painting, so the per-index step starts
    // from the same font metrics and state.
    initStyleOption(&option);
    initStyleOptionForIndex(&option, logicalIndex);
    return option.text;
}

Qt::Alignment ResultHeaderView::shownAlignment(int logicalIndex) const
{
    QStyleOptionHeader option;
    initStyleOption(&option);
    initStyleOptionForIndex(&option, logicalIndex);
    return option.textAlignment;
}
