// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "results/result_table.h"

#include <QAbstractTableModel>

/// Why a file could not be read, in German, with the decoder's own words on a second line.
QString failureText(const analysis::FailureReason& reason);

/// What a decoder noticed without failing the file ("truncated", ...), in German.
QString warningText(const std::string& warning);

/// The result table as a Qt model: display texts, heads and alignment come from the core table.
/// Every row's tool tip is its file's whole path, and for a file that could not be read also
/// the reason; a file read despite damage says so too.
class ResultTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ResultTableModel(results::ResultTable& table, QObject* parent = nullptr)
        : QAbstractTableModel(parent), m_table(table)
    {
    }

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
