// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHeaderView>

/// The heads of the result table. A head wider than its column is cut at its end with an
/// ellipsis and starts at the left edge, so that its start stays readable; Qt would keep a
/// right-aligned head right-aligned and cut its start off.
class ResultHeaderView : public QHeaderView {
    Q_OBJECT
public:
    explicit ResultHeaderView(QWidget* parent);

    /// The text and alignment the head of `logicalIndex` is drawn with at its present width.
    QString shownText(int logicalIndex) const;
    Qt::Alignment shownAlignment(int logicalIndex) const;

protected:
    void initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const override;
};
