// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "results/result_table.h"

#include <QAbstractTableModel>

/// The result table as a Qt model: display texts, heads and alignment come from the core table.
class ResultTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ResultTableModel(results::ResultTable& table, QObject* parent = nullptr)
        : QAbstractTableModel(parent), m_table(table) {}

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    /// Tells the views that the rows were reordered or removed in the core table.
    void rowsChanged();
    void removeRowAt(int row);

private:
    results::ResultTable& m_table;
};
