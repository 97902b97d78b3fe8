// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/result_table_model.h"

#include "app/qt_paths.h"

QString warningText(const std::string& warning)
{
    // Only the "truncated" warning has a German sentence of its own; any other warning string
    // follows the "Hinweis: " prefix as it is.
    if (warning == "truncated")
        return QStringLiteral("Datei unvollständig (endet zu früh): gelesen, soweit sie reicht");
    return QStringLiteral("Hinweis: ") + QString::fromStdString(warning);
}

QString failureText(const analysis::FailureReason& reason)
{
    using analysis::FailureKind;
    QString text;
    switch (reason.kind) {
    // No failure gives an empty text, without the "Konnte nicht gelesen werden" prefix every other
    // kind gets.
    case FailureKind::None: return QString();
    case FailureKind::UnsupportedType:
        text = QStringLiteral("Kein unterstütztes Bildformat");
        break;
    case FailureKind::UnsupportedVariant:
        text = QStringLiteral("Diese Variante des Formats wird nicht unterstützt");
        break;
    case FailureKind::Damaged: text = QStringLiteral("Datei beschädigt"); break;
    case FailureKind::Truncated:
        text = QStringLiteral("Datei unvollständig (endet zu früh)");
        break;
    case FailureKind::TooLarge: text = QStringLiteral("Bild zu groß"); break;
    case FailureKind::Unreadable: text = QStringLiteral("Datei nicht lesbar"); break;
    case FailureKind::Vanished: text = QStringLiteral("Datei nicht mehr vorhanden"); break;
    case FailureKind::OutOfMemory: text = QStringLiteral("Nicht genug Arbeitsspeicher"); break;
    case FailureKind::NoClipboardPicture:
        text = QStringLiteral("Clipboard enthält kein Bild");
        break;
    case FailureKind::Internal: text = QStringLiteral("Interner Fehler"); break;
    }
    text = QStringLiteral("Konnte nicht gelesen werden: ") + text;
    // The decoder's message, when there is one, goes on a line of its own below the German text.
    if (!reason.message.empty())
        text += QLatin1Char('\n') + QString::fromStdString(reason.message);
    return text;
}

int ResultTableModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: only the invisible root has rows, and no row has children.
    return parent.isValid() ? 0 : int(m_table.rows.size());
}

int ResultTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_table.columnMap.size());
}

QVariant ResultTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || size_t(index.row()) >= m_table.rows.size())
        return {};
    const results::ResultRow& row = m_table.rows[size_t(index.row())];
    // A row with fewer cells than columns shows empty cells in the missing columns, since a
    // DisplayRole request for them ends in the empty return below.
    if (role == Qt::DisplayRole && size_t(index.column()) < row.cells.size())
        return QString::fromStdString(row.cells[size_t(index.column())]);
    if (role == Qt::ToolTipRole) {
        // The tool tip is built as the readable path, then the failure reason when the record
        // failed, then one line per warning in stored order.
        QString tip = toDisplayPath(row.record->path);
        if (row.record->failed)
            tip += QLatin1Char('\n') + failureText(row.record->failure);
        for (const std::string& warning : row.record->warnings)
            tip += QLatin1Char('\n') + warningText(warning);
        return tip;
    }
    if (role == Qt::TextAlignmentRole) {
        // Cells are vertically centred and aligned left or right as their column spec says; the
        // heads below use the same horizontal alignment.
        const auto& layout = results::columnSpec(m_table.columnMap[size_t(index.column())]);
        return QVariant::fromValue(
            Qt::AlignVCenter
            | (layout.alignment == results::Alignment::Right ? Qt::AlignRight : Qt::AlignLeft));
    }
    return {};
}

QVariant ResultTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only horizontal heads get data; anything else, including a section past the last column,
    // gives an empty value.
    if (orientation != Qt::Horizontal || section < 0 || size_t(section) >= m_table.columnMap.size())
        return {};
    const auto& layout = results::columnSpec(m_table.columnMap[size_t(section)]);
    if (role == Qt::DisplayRole)
        return QString::fromUtf8(layout.header);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(layout.alignment == results::Alignment::Right ? Qt::AlignRight
                                                                                 : Qt::AlignLeft);
    return {};
}

void ResultTableModel::rowsChanged()
{
    // A reset with nothing in between makes every view re-read all rows, and it drops the views'
    // selection, which callers must restore themselves.
    beginResetModel();
    endResetModel();
}

void ResultTableModel::removeRowAt(int row)
{
    // The views are told before the erase, while the row still exists, and updated after it; row
    // must be a valid index.
    beginRemoveRows({}, row, row);
    m_table.rows.erase(m_table.rows.begin() + row);
    endRemoveRows();
}
