// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/file_property.h"
#include "results/compare_rows.h"
#include "results/result_table.h"

#include <QDialog>

class PicturePreview;
class QPushButton;
class QTableView;
class ResultTableModel;

/// "Ergebnis": the table of a run, sorted on header clicks, files opened on double-click,
/// deleted to the trash with the Delete key after the confirmation cascade, saved as text or CSV.
class CResultsDialog : public QDialog {
    Q_OBJECT
public:
    CResultsDialog(const analysis::FileList& fileList, const analysis::PropertySelection& selection,
                   QWidget* parent = nullptr);
    ~CResultsDialog() override;

    bool backRequested() const { return m_backRequested; }
    QTableView* table() const { return m_view; }
    const results::ResultTable& resultTable() const { return m_table; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* backButton() const { return m_back; }
    QPushButton* quitButton() const { return m_quit; }
    QPushButton* helpButton() const { return m_help; }
    PicturePreview* preview() const { return m_preview; }

public slots:
    void OnColumnClick(int displayIndex);
    void OnRowDoubleClick();
    void OnDeleteMarked();
    void SaveResults();
    void OnBack();
    void OnHelp();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<int> markedRows() const;
    bool confirmDeletion();

    analysis::PropertySelection m_selection;
    results::ResultTable m_table;
    results::SortState m_sort;
    ResultTableModel* m_model = nullptr;
    QTableView* m_view = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_back = nullptr;
    QPushButton* m_quit = nullptr;
    QPushButton* m_help = nullptr;
    PicturePreview* m_preview = nullptr;
    bool m_backRequested = false;
};

/// Shows the results dialog modally; true when the user left it with "Zurück".
bool ShowResults(const analysis::FileList& fileList, const analysis::PropertySelection& selection,
                 QWidget* parent);
