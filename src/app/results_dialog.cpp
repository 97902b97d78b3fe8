// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/results_dialog.h"

#include "app/dialog_units.h"
#include "app/picture_preview.h"
#include "app/qt_paths.h"
#include "app/result_header_view.h"
#include "app/result_table_model.h"
#include "app/user_interaction.h"
#include "results/export.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPushButton>
#include <QFileInfo>
#include <QResizeEvent>
#include <QStyledItemDelegate>
#include <QTableView>

#include <set>

namespace {

// One step of the deletion confirmation: its text, its buttons, the answer that stops the deletion
// and the threshold for asking it at all.
struct Question {
    const char* text;
    UserInteraction::Buttons buttons;
    UserInteraction::Answer stopsOn;
    int threshold; ///< asked only when a draw of 0..32767 falls below this; 0 for always
};

// The confirmation cascade. Questions 6 and 9 are phrased in reverse, so Yes stops them.
const Question kCascade[] = {
    {"Markierte Dateien löschen?", UserInteraction::Buttons::YesNo, UserInteraction::Answer::No, 0},
    {"Jetzt gleich?", UserInteraction::Buttons::YesNo, UserInteraction::Answer::No, 3276},
    {"Sind Sie sicher?", UserInteraction::Buttons::YesNo, UserInteraction::Answer::No, 26212},
    {"Wirklich SICHER?", UserInteraction::Buttons::YesNo, UserInteraction::Answer::No, 26212},
    {"Sie sind sich wohl ziemlich sicher was?", UserInteraction::Buttons::YesNo,
     UserInteraction::Answer::No, 26212},
    {"Wollen Sie sich das nicht noch mal überlegen?", UserInteraction::Buttons::YesNo,
     UserInteraction::Answer::Yes, 26212},
    {"Also gut.\nBitte Löschen endgültig bestätigen.", UserInteraction::Buttons::OkCancel,
     UserInteraction::Answer::Cancel, 26212},
    {"Ist Ihnen klar, was das bedeutet?\nTOTAL DESTRUCTION!", UserInteraction::Buttons::OkCancel,
     UserInteraction::Answer::Cancel, 26212},
    {"Keine Skrupel?", UserInteraction::Buttons::YesNo, UserInteraction::Answer::Yes, 26212},
};

/// Names cut on the left, so that the file's own name stays readable however narrow the column
/// and rows of one folder do not all look alike.
class NameDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // Set after the base class has filled the option, which would otherwise leave the view's
        // own elide mode in place.
        option->textElideMode = Qt::ElideLeft;
    }
};

/// A file that is gone (not even a dangling link is left) has nothing left to delete.
bool isGone(const std::string& path)
{
    const QFileInfo file(toDisplayPath(path));
    // For a dangling link exists() is false but isSymLink() true, so it does not count as gone and
    // keeps its row.
    return !file.exists() && !file.isSymLink();
}

} // namespace

CResultsDialog::CResultsDialog(const analysis::FileList& fileList,
                               const analysis::PropertySelection& selection, QWidget* parent)
    : QDialog(parent), m_selection(selection)
{
    setWindowTitle(QStringLiteral("Ergebnis"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);

    // The core table is filled once here from the file list and selection; afterwards only sorting
    // and row removal change it.
    results::FillResultTable(fileList, selection, m_table);
    m_model = new ResultTableModel(m_table, this);
    m_view = new QTableView(this);
    // ResultHeaderView replaces the default head, so heads too wide for their column are cut at
    // their end.
    m_view->setHorizontalHeader(new ResultHeaderView(m_view));
    m_view->setModel(m_model);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setShowGrid(false);
    m_view->setWordWrap(false);
    // Tab leaves the table for the buttons instead of walking its cells (and the selection).
    m_view->setTabKeyNavigation(false);
    // Only column 0 gets the left-eliding delegate.
    m_view->setItemDelegateForColumn(0, new NameDelegate(m_view));
    m_view->verticalHeader()->hide();
    // Rows are one text line plus 4 pixels high.
    m_view->verticalHeader()->setDefaultSectionSize(m_view->fontMetrics().height() + 4);
    m_view->horizontalHeader()->setSectionsClickable(true);
    // Sections can be narrowed to 5 pixels, so a head may be left with no room for text at all.
    m_view->horizontalHeader()->setMinimumSectionSize(5);
    m_view->horizontalHeader()->setHighlightSections(false);
    // Each section starts at the width its column spec gives, in columnMap order.
    for (size_t i = 0; i < m_table.columnMap.size(); ++i)
        m_view->horizontalHeader()->resizeSection(int(i),
                                                  results::columnSpec(m_table.columnMap[i]).width);
    // The filter sees the table's key presses before the view, so Delete can be taken from it.
    m_view->installEventFilter(this);
    connect(m_view->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &CResultsDialog::OnColumnClick);
    connect(m_view, &QTableView::doubleClicked, this, &CResultsDialog::OnRowDoubleClick);
    // The preview asks for a row's path through this lambda; a row index at or past the end gives
    // an empty path.
    m_preview = new PicturePreview(m_view, 0, [this](int row) {
        return size_t(row) < m_table.rows.size() ? m_table.rows[size_t(row)].record->path
                                                 : std::string();
    });

    m_save = new QPushButton(QStringLiteral("Speichern"), this);
    m_back = new QPushButton(QStringLiteral("Zurück"), this);
    // Zurück is the default button, so Enter leaves the dialog with backRequested set.
    m_back->setDefault(true);
    m_quit = new QPushButton(QStringLiteral("Beenden"), this);
    m_help = new QPushButton(QStringLiteral("&Hilfe"), this);
    connect(m_save, &QPushButton::clicked, this, &CResultsDialog::SaveResults);
    connect(m_back, &QPushButton::clicked, this, &CResultsDialog::OnBack);
    // Beenden rejects the dialog and leaves m_backRequested false.
    connect(m_quit, &QPushButton::clicked, this, &CResultsDialog::reject);
    connect(m_help, &QPushButton::clicked, this, &CResultsDialog::OnHelp);

    const DialogUnits du(font());
    // The starting size is given in dialog units of the dialog font, so it grows with the font.
    resize(du.x(304), du.y(217));
}

CResultsDialog::~CResultsDialog() = default;

void CResultsDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    const int cx = event->size().width();
    const int cy = event->size().height();
    // The buttons are placed around the horizontal centre: for a width of 600, h is 300 and the
    // four 75-pixel buttons start at x 100, 200, 300 and 400, 35 pixels above the bottom edge.
    const int h = cx / 2;
    const int y = cy - 35;
    // The table keeps 10 pixels on the top and sides and leaves 50 pixels below it for the
    // buttons.
    m_view->setGeometry(10, 10, cx - 20, cy - 60);
    m_save->setGeometry(h - 200, y, 75, 23);
    m_back->setGeometry(h - 100, y, 75, 23);
    m_quit->setGeometry(h, y, 75, 23);
    m_help->setGeometry(h + 100, y, 75, 23);
}

void CResultsDialog::OnColumnClick(int displayIndex)
{
    // SortState takes the clicked column first; sortRows reads it below.
    m_sort.columnClicked(displayIndex);
    // The marks follow their records through the sort.
    std::set<const analysis::sFileProperty*> marked;
    // Records are remembered by pointer because the sort changes every row index.
    for (int row : markedRows())
        marked.insert(m_table.rows[size_t(row)].record);
    results::sortRows(m_table.rows, m_table.columnMap, m_sort);
    // The model reset clears the view's selection, so the remembered records are selected again
    // below, each as a whole row from column 0 to the last.
    m_model->rowsChanged();
    QItemSelection selection;
    for (size_t i = 0; i < m_table.rows.size(); ++i)
        if (marked.count(m_table.rows[i].record))
            selection.select(m_model->index(int(i), 0),
                             m_model->index(int(i), m_model->columnCount() - 1));
    m_view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

std::vector<int> CResultsDialog::markedRows() const
{
    std::vector<int> rows;
    for (const QModelIndex& index : m_view->selectionModel()->selectedRows())
        rows.push_back(index.row());
    // selectedRows() has no set order; after sorting, the first element is the topmost marked row.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void CResultsDialog::OnRowDoubleClick()
{
    const std::vector<int> rows = markedRows();
    if (rows.empty())
        return;
    // The topmost marked row is opened, not necessarily the row that was double-clicked.
    const std::string& path = m_table.rows[size_t(rows.front())].record->path;
    if (!path.empty())
        UserInteraction::current().openFile(path);
}

bool CResultsDialog::confirmDeletion()
{
    UserInteraction& ui = UserInteraction::current();
    for (const Question& q : kCascade) {
        // Trace: the first question has threshold 0 and is always asked; for the second, a draw of
        // 3276 or more returns true at once without asking, and a lower draw asks "Jetzt gleich?".
        if (q.threshold > 0 && ui.random() >= q.threshold)
            return true; // the cascade ends early and the deletion follows
        const auto answer = ui.message(this, QString::fromUtf8(q.text), q.buttons);
        // A stopping answer refuses the deletion: No for most questions, Yes for the two reversed
        // ones, Cancel for the OK/Cancel ones.
        if (answer == q.stopsOn)
            return false;
    }
    // "Keine Skrupel?" answered No.
    ui.message(this, QStringLiteral("Sie haben es nicht anders gewollt ..."),
               UserInteraction::Buttons::Ok);
    // Reached only when all nine questions were asked and none was stopped.
    return true;
}

void CResultsDialog::OnDeleteMarked()
{
    // With nothing marked or the confirmation refused, the table stays as it is.
    if (markedRows().empty() || !confirmDeletion())
        return;
    QStringList kept;
    std::set<const analysis::sFileProperty*> failed;
    // The marked rows are read again on each pass because removing a row shifts every later index;
    // each pass takes the topmost marked row not yet failed, until none is left.
    for (;;) {
        int next = -1;
        for (int row : markedRows())
            if (!failed.count(m_table.rows[size_t(row)].record)) {
                next = row;
                break;
            }
        if (next < 0)
            break;
        const analysis::sFileProperty* record = m_table.rows[size_t(next)].record;
        // The clipboard entry is not a file, so its row is simply removed.
        const bool isClipboard = record->path == analysis::clipboardName;
        // Short-circuit order: the trash is tried only for files, and isGone only after the move
        // failed, so a file that vanished meanwhile still loses its row.
        if (isClipboard || UserInteraction::current().moveToTrash(record->path)
            || isGone(record->path)) {
            m_model->removeRowAt(next);
        } else {
            // A file that is still there keeps its row, so the table never pretends it is gone.
            failed.insert(record);
            kept << toDisplayPath(record->path);
            // Deselecting the failed row keeps it out of the next pass's markedRows; the failed
            // set skips it as well.
            m_view->selectionModel()->select(
                m_model->index(next, 0), QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        }
    }
    // All failures are reported once, after the loop, one path per line.
    if (!kept.isEmpty())
        UserInteraction::current().message(
            this,
            QStringLiteral("Folgende Dateien konnten nicht in den Papierkorb verschoben werden:\n")
                + kept.join(QLatin1Char('\n')),
            UserInteraction::Buttons::Ok, UserInteraction::Icon::Error);
}

void CResultsDialog::SaveResults()
{
    UserInteraction& ui = UserInteraction::current();
    std::vector<int> rows = markedRows();
    bool onlySelected = false;
    // The question is asked only when rows are marked; otherwise all rows are saved.
    if (!rows.empty())
        onlySelected =
            ui.message(this,
                       QStringLiteral("Nur die selektierten Zeilen speichern (anstatt aller)?"),
                       UserInteraction::Buttons::YesNo)
            == UserInteraction::Answer::Yes;
    QString directory;
    // The save dialog starts in the folder of the table's first row: for "/pics/a.jpg" that is
    // "/pics"; a path whose only slash is at position 0 gives no start folder.
    if (!m_table.rows.empty()) {
        const QString first = toDisplayPath(m_table.rows.front().record->path);
        const int slash = first.lastIndexOf(QLatin1Char('/'));
        if (slash > 0)
            directory = first.left(slash);
    }
    const QString path = ui.saveFileName(
        this, directory,
        QStringLiteral("Textdateien (*.txt);;Komma-separierte Listen (*.csv);;Alle Dateien (*)"));
    // An empty name ends the save without writing anything.
    if (path.isEmpty())
        return;

    results::ExportTable out;
    out.columnIds = m_table.columnMap;
    // Saving all rows uses the table's current, possibly sorted, order; marked rows are written
    // top to bottom because markedRows sorts them.
    if (!onlySelected) {
        rows.clear();
        for (size_t i = 0; i < m_table.rows.size(); ++i)
            rows.push_back(int(i));
    }
    for (int row : rows)
        out.rows.push_back(m_table.rows[size_t(row)].cells);
    std::string error;
    // Only the cells' display texts are written, in the table's column order.
    if (!results::SaveResults(toNativePath(path), out, error))
        ui.message(this, QStringLiteral("Datei kann nicht geschrieben werden."),
                   UserInteraction::Buttons::Ok);
}

void CResultsDialog::OnBack()
{
    m_backRequested = true;
    // accept() ends exec() in ShowResults, which then returns the flag set here.
    accept();
}

void CResultsDialog::OnHelp()
{
    if (!UserInteraction::current().openHelp(QStringLiteral("ergebnis")))
        UserInteraction::current().message(this, QStringLiteral("Failed to launch help."),
                                           UserInteraction::Buttons::Ok);
}

void CResultsDialog::keyPressEvent(QKeyEvent* event)
{
    // F1 opens the help from anywhere in the dialog; every other key goes on to QDialog, which
    // handles Enter and Escape.
    if (event->key() == Qt::Key_F1) {
        OnHelp();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool CResultsDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Delete is taken only on the table itself and consumed, so the view never sees it.
    if (watched == m_view && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        OnDeleteMarked();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

bool ShowResults(const analysis::FileList& fileList, const analysis::PropertySelection& selection,
                 QWidget* parent)
{
    CResultsDialog dialog(fileList, selection, parent);
    dialog.exec();
    // Quitting or closing the window gives false; only Zurück gives true.
    return dialog.backRequested();
}
