// SPDX-License-Identifier: GPL-3.0-or-later
#include "app_tests.h"

#include "app/picture_preview.h"
#include "app/result_header_view.h"
#include "app/results_dialog.h"
#include "support/german_locale.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>

#include "app/user_interaction.h"
#include "app/velkor_app.h"

namespace {

// Builds a minimal record. Height is fixed at 10, so pixelCount is width times 10: width 4 gives
// 40. Passing failed runs markFailedFullMode on the record, and the sort test relies on this to
// give the record a not-available width.
analysis::sFileProperty record(const std::string& path, uint32_t size, int32_t width,
                               bool failed = false)
{
    analysis::sFileProperty r;
    r.path = path;
    r.fileSize = size;
    r.width = width;
    r.height = 10;
    r.pixelCount = width * 10;
    if (failed)
        analysis::markFailedFullMode(r);
    return r;
}

// Only PixelCount is set, yet the header test expects Name, Datum, size, x, y and x * y. So the
// dialog adds the fixed columns and the factors of the product along with it.
analysis::PropertySelection pixelsOnly()
{
    analysis::PropertySelection s;
    s.set(analysis::Property::PixelCount);
    return s;
}

// Reads each row's display text in the view's current row order, so the result reflects any
// sorting the model has done.
QStringList column(const CResultsDialog& dlg, int col)
{
    QStringList out;
    auto* model = dlg.table()->model();
    for (int r = 0; r < model->rowCount(); ++r)
        out << model->data(model->index(r, col)).toString();
    return out;
}

// Clears the selection, then selects whole rows in the listed order. The double-click test lists
// row 2 before row 1 and expects row 1 to open, which shows that the dialog picks by row position
// rather than by selection order.
void markRows(CResultsDialog& dlg, std::initializer_list<int> rows)
{
    auto* model = dlg.table()->model();
    dlg.table()->selectionModel()->clear();
    for (int r : rows)
        dlg.table()->selectionModel()->select(model->index(r, 0), QItemSelectionModel::Select
                                                                      | QItemSelectionModel::Rows);
}

// Writes a real one-byte file, so the trash step and the existence checks have something on disk.
// The path comes back as std::string, the type the records use.
std::string touch(const QTemporaryDir& dir, const QString& name)
{
    const std::string path = dir.filePath(name).toStdString();
    std::ofstream(path) << "x";
    return path;
}

/// Records how the view asks the style to draw the cells of its first column.
class ItemRecordingStyle : public QProxyStyle {
public:
    // Records the elide mode of each first-column item before passing the call on, so the drawing
    // itself is unchanged.
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        if (element == CE_ItemViewItem)
            if (const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option))
                if (item->index.column() == 0)
                    nameElideModes << item->textElideMode;
        QProxyStyle::drawControl(element, option, painter, widget);
    }
    // The member is mutable because drawControl is const and still has to append to it.
    mutable QList<Qt::TextElideMode> nameElideModes;
};

} // namespace

// m_ui is installed as the UserInteraction for each test. Questions, answers, draws, opened files,
// help topics and save paths are then taken from the script and recorded, and no real dialog is
// shown.
class ResultsDialogTest : public QObject {
    Q_OBJECT
    ScriptedInteraction m_ui;

private slots:
    void init()
    {
        // Assigning a fresh object clears the answers, draws and records left over from the
        // previous test before it is installed again.
        m_ui = ScriptedInteraction();
        UserInteraction::install(&m_ui);
    }
    // Uninstalling it means nothing created after the test can reach a member whose script has
    // already run out.
    void cleanup() { UserInteraction::install(nullptr); }

    // Besides the titles, the name column must start 200 pixels wide and the date column 5.
    void showsTheSelectedColumnsWithTheirHeads()
    {
        analysis::FileList list {record("/p/a.png", 10, 4)};
        CResultsDialog dlg(list, pixelsOnly());
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Ergebnis"));
        QStringList heads;
        for (int c = 0; c < dlg.table()->model()->columnCount(); ++c)
            heads << dlg.table()->model()->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(heads, (QStringList {"Name", "Datum", "Größe (kB)", "x", "y", "x * y"}));
        QCOMPARE(dlg.table()->horizontalHeader()->sectionSize(0), 200);
        QCOMPARE(dlg.table()->horizontalHeader()->sectionSize(1), 5);
    }

    // Emitting sectionClicked directly drives the dialog's sort handler without a mouse. Clicking
    // the same column again flips its order. For sizes 10, 5000 and 3000, ascending order gives A,
    // c, b.
    void headerClicksSortAsTheTableAlwaysHas()
    {
        analysis::FileList list {record("/p/b.png", 5000, 30), record("/p/A.png", 10, 20),
                                 record("/p/c.png", 3000, 0, true)};
        CResultsDialog dlg(list, pixelsOnly());
        auto* header = dlg.table()->horizontalHeader();
        // The first click on "Name" sorts Z to A, the second A to Z.
        header->sectionClicked(0);
        QCOMPARE(column(dlg, 0), (QStringList {"/p/c.png", "/p/b.png", "/p/A.png"}));
        header->sectionClicked(0);
        QCOMPARE(column(dlg, 0), (QStringList {"/p/A.png", "/p/b.png", "/p/c.png"}));
        // The first click on the size sorts small to large.
        header->sectionClicked(2);
        QCOMPARE(column(dlg, 0), (QStringList {"/p/A.png", "/p/c.png", "/p/b.png"}));
        // A failed file sorts by its not-available width: last ascending, first descending.
        header->sectionClicked(3);
        QCOMPARE(column(dlg, 0).last(), QStringLiteral("/p/c.png"));
        // A failed record shows an empty cell for its width, and that row sorts last when the
        // order is ascending.
        QCOMPARE(column(dlg, 3).last(), QString());
        header->sectionClicked(3);
        QCOMPARE(column(dlg, 0).first(), QStringLiteral("/p/c.png"));
    }

    // With nothing marked, a double-click must open nothing. With rows 2 and 1 marked, only the
    // file of row 1 is opened.
    void doubleClickOpensTheFirstMarkedFile()
    {
        analysis::FileList list {record("/p/a.png", 1, 1), record("/p/b.png", 1, 1),
                                 record("/p/c.png", 1, 1)};
        CResultsDialog dlg(list, pixelsOnly());
        dlg.OnRowDoubleClick();
        QVERIFY(m_ui.opened.empty());
        markRows(dlg, {2, 1});
        dlg.OnRowDoubleClick();
        QCOMPARE(m_ui.opened, (std::vector<std::string> {"/p/b.png"}));
    }

    // Each row gives the draws fed to the script, the answers in the order they are given, how
    // many texts m_ui.asked must hold afterwards, and whether the marked files end up in the
    // trash. In the last row, ten answers meet ten questions. In the reverse-question row, five
    // Yes answers meet six questions and nothing is deleted.
    void deleteCascadeEndsInTheTrash_data()
    {
        QTest::addColumn<QList<int>>("draws");
        QTest::addColumn<QList<int>>("answers"); // UserInteraction::Answer values
        QTest::addColumn<int>("questions");
        QTest::addColumn<bool>("deleted");
        using A = UserInteraction::Answer;
        QTest::newRow("no at once") << QList<int> {} << QList<int> {int(A::No)} << 1 << false;
        QTest::newRow("yes, cascade ends")
            << QList<int> {32767} << QList<int> {int(A::Yes)} << 1 << true;
        QTest::newRow("second question, no")
            << QList<int> {0} << QList<int> {int(A::Yes), int(A::No)} << 2 << false;
        QTest::newRow("reverse question, yes stops")
            << QList<int> {0, 0, 0, 0, 0}
            << QList<int> {int(A::Yes), int(A::Yes), int(A::Yes), int(A::Yes), int(A::Yes)} << 6
            << false;
        QTest::newRow("all the way")
            << QList<int> {0, 0, 0, 0, 0, 0, 0, 0}
            << QList<int> {int(A::Yes), int(A::Yes), int(A::Yes), int(A::Yes), int(A::Yes),
                           int(A::No),  int(A::Ok),  int(A::Ok),  int(A::No),  int(A::Ok)}
            << 10 << true;
    }

    // Files a, b and c are marked and d is not. A completed deletion leaves one row, and d stays
    // on disk in every case. The first question asked is always the delete question.
    void deleteCascadeEndsInTheTrash()
    {
        QFETCH(QList<int>, draws);
        QFETCH(QList<int>, answers);
        QFETCH(int, questions);
        QFETCH(bool, deleted);
        QTemporaryDir dir;
        analysis::FileList list {
            record(touch(dir, "a.png"), 1, 1), record(touch(dir, "b.png"), 1, 1),
            record(touch(dir, "c.png"), 1, 1), record(touch(dir, "d.png"), 1, 1)};
        CResultsDialog dlg(list, pixelsOnly());
        for (int d : draws)
            m_ui.draws.push_back(d);
        for (int a : answers)
            m_ui.answers.push_back(UserInteraction::Answer(a));
        markRows(dlg, {0, 1, 2});
        // The Delete key on the table starts the whole cascade of questions.
        QTest::keyClick(dlg.table(), Qt::Key_Delete);
        QCOMPARE(m_ui.asked.size(), questions);
        QCOMPARE(m_ui.asked.first(), QStringLiteral("Markierte Dateien löschen?"));
        QCOMPARE(dlg.table()->model()->rowCount(), deleted ? 1 : 4);
        QCOMPARE(QFile::exists(dir.filePath("a.png")), !deleted);
        QVERIFY(QFile::exists(dir.filePath("d.png")));
        if (deleted) {
            // The moved file is looked for in Trash/files under XDG_DATA_HOME, the freedesktop
            // trash layout.
            const QString trash =
                qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files");
            QVERIFY2(QDir(trash).entryList(QDir::Files).contains(QStringLiteral("a.png")),
                     qPrintable(trash));
        }
    }

    // Delete with no marked rows must return before any question is asked.
    void deleteWithoutMarkedRowsAsksNothing()
    {
        analysis::FileList list {record("/p/a.png", 1, 1)};
        CResultsDialog dlg(list, pixelsOnly());
        QTest::keyClick(dlg.table(), Qt::Key_Delete);
        QVERIFY(m_ui.asked.isEmpty());
    }

    // refuseTrash lists paths the script will not move. The row of a goes, the row of the refused
    // file stays, and exactly one message after the question names that file.
    void aFileThatCannotBeTrashedKeepsItsRow()
    {
        QTemporaryDir dir;
        const std::string stuck = touch(dir, "stuck.png");
        analysis::FileList list {record(touch(dir, "a.png"), 1, 1), record(stuck, 1, 1)};
        CResultsDialog dlg(list, pixelsOnly());
        m_ui.refuseTrash.push_back(stuck);
        m_ui.draws.push_back(32767);
        markRows(dlg, {0, 1});
        QTest::keyClick(dlg.table(), Qt::Key_Delete);
        QCOMPARE(column(dlg, 0), QStringList {QString::fromStdString(stuck)});
        QCOMPARE(m_ui.asked.size(), 2); // the question and one message naming the file
        QVERIFY(m_ui.asked.last().contains(QStringLiteral("stuck.png")));
    }

    // With a selection present, the dialog asks whether to save only the selected rows. Answering
    // Yes writes the titles and row 1. Lines end in CR LF, so splitting on LF leaves a CR on each
    // piece and an empty piece at the end. The title line ends with a comma. An uppercase .CSV
    // ending still selects the CSV format.
    void savesSelectedOrAllRows()
    {
        QTemporaryDir dir;
        analysis::FileList list {record("/p/a.png", 1, 1), record("/p/b.png", 1, 2),
                                 record("/p/c.png", 1, 3)};
        CResultsDialog dlg(list, pixelsOnly());
        m_ui.savePath = dir.filePath(QStringLiteral("r.CSV"));
        markRows(dlg, {1});
        m_ui.answers.push_back(UserInteraction::Answer::Yes);
        dlg.SaveResults();
        QCOMPARE(m_ui.asked, QStringList {QStringLiteral(
                                 "Nur die selektierten Zeilen speichern (anstatt aller)?")});
        QFile csv(m_ui.savePath);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = csv.readAll().split('\n');
        QCOMPARE(lines.at(0), QByteArray("Name,Datum,Größe (kB),x,y,x * y,\r"));
        QVERIFY(lines.at(1).startsWith("/p/b.png,"));
        QCOMPARE(lines.size(), 3); // header, one row, nothing after the last line end

        m_ui.asked.clear();
        dlg.table()->selectionModel()->clear();
        // With nothing selected there is no question, and all rows are saved. The .txt ending
        // selects the text layout: a version line, an empty line, titles, three rows and the empty
        // piece after the last line end make seven pieces.
        m_ui.savePath = dir.filePath(QStringLiteral("r.txt"));
        dlg.SaveResults();
        QVERIFY(m_ui.asked.isEmpty()); // nothing selected, nothing asked
        QFile text(m_ui.savePath);
        QVERIFY(text.open(QIODevice::ReadOnly));
        const QList<QByteArray> textLines = text.readAll().split('\n');
        QCOMPARE(textLines.at(0), QByteArray("Velkor (v.1.9.1):\r"));
        QCOMPARE(textLines.size(), 7); // version, empty, titles, three rows, end
    }

    // Back sets backRequested, and quit leaves it false. The main dialog reads this flag to decide
    // what happens next.
    void backAndQuitTellTheMainDialogWhatToDo()
    {
        analysis::FileList list {record("/p/a.png", 1, 1)};
        CResultsDialog back(list, pixelsOnly());
        QTest::mouseClick(back.backButton(), Qt::LeftButton);
        QVERIFY(back.backRequested());
        CResultsDialog quit(list, pixelsOnly());
        QTest::mouseClick(quit.quitButton(), Qt::LeftButton);
        QVERIFY(!quit.backRequested());
    }

    // With every property selected, "L Rahmen" sits at column 9 in 40 pixels. The header shows it
    // cut at the end with U+2026 and aligned left, so its start stays readable. A text that fits,
    // like "x" at column 3, keeps its right alignment. Widening to 200 pixels brings back the full
    // text.
    void headsKeepTheirStartReadable()
    {
        analysis::FileList list {record("/p/a.png", 1, 1)};
        CResultsDialog dlg(list, analysis::PropertySelection::all());
        auto* header = qobject_cast<ResultHeaderView*>(dlg.table()->horizontalHeader());
        QVERIFY(header);
        // "L Rahmen" in its 40 pixels: cut at its end, shown from the left.
        const int frameLeft = 9;
        QCOMPARE(dlg.table()->model()->headerData(frameLeft, Qt::Horizontal).toString(),
                 QStringLiteral("L Rahmen"));
        QVERIFY(header->shownText(frameLeft).startsWith(QStringLiteral("L")));
        QVERIFY(header->shownText(frameLeft).endsWith(QChar(0x2026)));
        QVERIFY(header->shownAlignment(frameLeft) & Qt::AlignLeft);
        // A head that fits keeps its alignment and its whole text.
        QCOMPARE(header->shownText(3), QStringLiteral("x"));
        QVERIFY(header->shownAlignment(3) & Qt::AlignRight);
        header->resizeSection(frameLeft, 200);
        QCOMPARE(header->shownText(frameLeft), QStringLiteral("L Rahmen"));
    }

    // Every cell's tooltip starts with the full path, checked here on column 4. A warning adds one
    // explanatory line. A failure adds the reason line and then the reader's own message. Names
    // are drawn with ElideLeft, so the end of a long path stays visible.
    void namesKeepTheirEndAndRowsTellPathAndReason()
    {
        analysis::sFileProperty broken =
            record("/photos/2024/summer/holiday/IMG_0001.png", 1, 1, true);
        broken.failure = {analysis::FailureKind::Truncated, "PNG: the data ends early"};
        analysis::sFileProperty cut = record("/photos/2024/summer/holiday/IMG_0003.jpg", 1, 1);
        cut.warnings = {"truncated"};
        analysis::FileList list {record("/photos/2024/summer/holiday/IMG_0002.png", 1, 1), broken,
                                 cut};
        CResultsDialog dlg(list, pixelsOnly());
        auto* model = dlg.table()->model();
        QCOMPARE(model->data(model->index(0, 4), Qt::ToolTipRole).toString(),
                 QStringLiteral("/photos/2024/summer/holiday/IMG_0002.png"));
        QCOMPARE(model->data(model->index(2, 0), Qt::ToolTipRole).toString(),
                 QStringLiteral("/photos/2024/summer/holiday/IMG_0003.jpg\n"
                                "Datei unvollständig (endet zu früh): gelesen, soweit sie reicht"));
        QCOMPARE(model->data(model->index(1, 0), Qt::ToolTipRole).toString(),
                 QStringLiteral("/photos/2024/summer/holiday/IMG_0001.png\n"
                                "Konnte nicht gelesen werden: Datei unvollständig (endet zu früh)\n"
                                "PNG: the data ends early"));

        // The style is a local declared after dlg, so it is destroyed first. setStyle(nullptr)
        // detaches it from the table before that happens. grab forces a paint, so drawControl
        // runs.
        ItemRecordingStyle style;
        dlg.table()->setStyle(&style);
        dlg.resize(500, 300);
        dlg.show();
        dlg.table()->grab();
        QVERIFY(!style.nameElideModes.isEmpty());
        for (Qt::TextElideMode mode : style.nameElideModes)
            QCOMPARE(mode, Qt::ElideLeft);
        dlg.table()->setStyle(nullptr);
    }

    // The marked missing file has nothing to move. Its row is dropped, and the message names only
    // the file that could not be moved. c was not marked and stays.
    void aFileThatIsGoneLeavesItsRowQuietly()
    {
        QTemporaryDir dir;
        const std::string gone = dir.filePath(QStringLiteral("gone.png")).toStdString();
        const std::string stuck = touch(dir, "stuck.png");
        analysis::FileList list {record(gone, 1, 1), record(stuck, 1, 1),
                                 record(touch(dir, "c.png"), 1, 1)};
        CResultsDialog dlg(list, pixelsOnly());
        m_ui.refuseTrash.push_back(stuck);
        m_ui.draws.push_back(32767);
        markRows(dlg, {0, 1});
        QTest::keyClick(dlg.table(), Qt::Key_Delete);
        // The missing file's row goes without a word; the one that could not be moved stays.
        QCOMPARE(column(dlg, 0),
                 (QStringList {QString::fromStdString(stuck), dir.filePath("c.png")}));
        QCOMPARE(m_ui.asked.size(), 2);
        QVERIFY(m_ui.asked.last().contains(QStringLiteral("stuck.png")));
        QVERIFY(!m_ui.asked.last().contains(QStringLiteral("gone.png")));
    }

    // The help button and F1 both ask for the topic of this dialog. helpUrl looks for the help
    // file in ../share/velkor relative to the program folder, or in the folder itself. It returns
    // the canonical path with the topic as fragment. A folder with neither location gives an
    // invalid URL.
    void helpIsFoundBesideTheProgramAndOpensAtItsTopic()
    {
        analysis::FileList list {record("/p/a.png", 1, 1)};
        CResultsDialog dlg(list, pixelsOnly());
        QTest::mouseClick(dlg.helpButton(), Qt::LeftButton);
        QTest::keyClick(&dlg, Qt::Key_F1);
        QCOMPARE(m_ui.helpTopics, (QStringList {"ergebnis", "ergebnis"}));

        // Installed: bin/velkor finds share/velkor/velkor-hilfe.html; in the build tree the
        // file lies beside the program. No folder of the build is compiled in.
        QTemporaryDir prefix;
        QVERIFY(QDir(prefix.path()).mkpath(QStringLiteral("bin")));
        QVERIFY(QDir(prefix.path()).mkpath(QStringLiteral("share/velkor")));
        QVERIFY(QFile::copy(QStringLiteral(VELKOR_SOURCE_DIR "/src/app/help/velkor-hilfe.html"),
                            prefix.filePath(QStringLiteral("share/velkor/velkor-hilfe.html"))));
        const QUrl installed =
            helpUrl(prefix.filePath(QStringLiteral("bin")), QStringLiteral("ergebnis"));
        QCOMPARE(installed.toLocalFile(),
                 QFileInfo(prefix.filePath(QStringLiteral("share/velkor/velkor-hilfe.html")))
                     .canonicalFilePath());
        QCOMPARE(installed.fragment(), QStringLiteral("ergebnis"));
        QVERIFY(helpUrl(prefix.filePath(QStringLiteral("share/velkor")), QString()).isValid());
        QVERIFY(!helpUrl(prefix.path(), QString()).isValid());

        // Both topics exist in the help that ships.
        QFile help(QStringLiteral(VELKOR_SOURCE_DIR "/src/app/help/velkor-hilfe.html"));
        QVERIFY(help.open(QIODevice::ReadOnly));
        const QByteArray html = help.readAll();
        // Both anchors must exist in the shipped help file, or a topic link would open at the top
        // of the page.
        QVERIFY(html.contains("id=\"hauptdialog\""));
        QVERIFY(html.contains("id=\"ergebnis\""));
    }

    // Maps the filter index the user chooses to the file name expected after accepting. The
    // all-files filter adds no ending.
    void theChosenFilterDecidesTheEnding_data()
    {
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("name");
        QTest::newRow("CSV") << 1 << QStringLiteral("name.csv");
        QTest::newRow("text") << 0 << QStringLiteral("name.txt");
        QTest::newRow("all files") << 2 << QStringLiteral("name");
    }

    // The non-native dialog makes the filter combo reachable by its object name. Key_Down presses
    // change its index as a keyboard user would. prepareSaveDialog must add the ending of the
    // filter in use when the typed name has none.
    void theChosenFilterDecidesTheEnding()
    {
        QFETCH(int, filter);
        QFETCH(QString, name);
        QTemporaryDir dir;
        QFileDialog dialog(nullptr, QString(), dir.path());
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        prepareSaveDialog(
            dialog, QStringLiteral(
                        "Textdateien (*.txt);;Komma-separierte Listen (*.csv);;Alle Dateien (*)"));
        auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        QVERIFY(types);
        for (int i = 0; i < filter; ++i)
            QTest::keyClick(types, Qt::Key_Down); // as a user chooses it with the keyboard
        QCOMPARE(types->currentIndex(), filter);
        dialog.selectFile(QStringLiteral("name"));
        // accept is called through the meta-object, so the dialog runs its own accept path, which
        // is where the ending is applied.
        QMetaObject::invokeMethod(&dialog, "accept");
        QCOMPARE(dialog.selectedFiles().value(0), dir.filePath(name));
    }

    // decodePreview fits a picture into kSide by kSide. An 800 by 400 picture becomes kSide by
    // kSide/2, keeping its two-to-one shape. A missing file gives a null image.
    void hoveringANameShowsThePicture()
    {
        QTemporaryDir dir;
        const std::string picture = dir.filePath(QStringLiteral("p.pgm")).toStdString();
        QVERIFY(QFile::copy(QStringLiteral(VELKOR_TEST_DATA "/app/tiny.pgm"),
                            QString::fromStdString(picture)));
        const QImage preview = PicturePreview::decodePreview(picture);
        QVERIFY(!preview.isNull());
        QVERIFY(preview.width() <= PicturePreview::kSide
                && preview.height() <= PicturePreview::kSide);
        // A large picture is scaled down to fit, keeping its proportions.
        QFile large(dir.filePath(QStringLiteral("large.pgm")));
        QVERIFY(large.open(QIODevice::WriteOnly));
        // The binary greyscale header gives width, height and maximum value. The 800 times 400
        // bytes that follow are the pixels, all set to 90.
        large.write("P5\n800 400\n255\n");
        large.write(QByteArray(800 * 400, char(90)));
        large.close();
        QCOMPARE(PicturePreview::decodePreview(large.fileName().toStdString()).size(),
                 QSize(PicturePreview::kSide, PicturePreview::kSide / 2));
        QVERIFY(
            PicturePreview::decodePreview(dir.filePath(QStringLiteral("none.pgm")).toStdString())
                .isNull());

        analysis::FileList list {record(picture, 1, 1), record("/p/none.png", 1, 1)};
        CResultsDialog dlg(list, pixelsOnly());
        dlg.resize(600, 300);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        // Hovering a name emits shown with the file's path and shows the popup. The wait allows up
        // to ten seconds for the decode.
        QSignalSpy shown(dlg.preview(), &PicturePreview::shown);
        QWidget* viewport = dlg.table()->viewport();
        const QRect first = dlg.table()->visualRect(dlg.table()->model()->index(0, 0));
        QTest::mouseMove(viewport, first.center());
        QVERIFY(shown.wait(10000));
        QCOMPARE(shown.first().first().toString(), QString::fromStdString(picture));
        QVERIFY(dlg.preview()->popup()->isVisible());
        // Moving on to a number hides it; a row without a readable picture shows none.
        QTest::mouseMove(viewport,
                         dlg.table()->visualRect(dlg.table()->model()->index(0, 3)).center());
        QVERIFY(!dlg.preview()->popup()->isVisible());
        QTest::mouseMove(viewport,
                         dlg.table()->visualRect(dlg.table()->model()->index(1, 0)).center());
        // The one-second wait gives a hover over an unreadable file time to show something. The
        // count must stay at one.
        QTest::qWait(1000);
        QVERIFY(!dlg.preview()->popup()->isVisible());
        QCOMPARE(shown.size(), 1);
    }

    // Under a German locale a comma could replace the decimal point. After prepareApplication,
    // brightness 12.34 must appear as 12.3 in the table and in both saved formats. The test is
    // skipped when the locale cannot be built.
    void numbersKeepTheirDecimalPointUnderAGermanLocale()
    {
        testsupport::GermanLocale german;
        if (!german.available())
            QSKIP("the German locale could not be made (no localedef with de_DE sources)");
        // What the program does at its start, here after the locale became German.
        prepareApplication(*qApp);
        analysis::sFileProperty r = record("/p/a.png", 1, 1);
        r.brightness = 12.34;
        analysis::PropertySelection selection;
        selection.set(analysis::Property::Brightness);
        analysis::FileList list {r};
        CResultsDialog dlg(list, selection);
        QCOMPARE(column(dlg, 3), QStringList {"12.3"});
        QTemporaryDir dir;
        for (const char* name : {"r.csv", "r.txt"}) {
            m_ui.savePath = dir.filePath(QString::fromLatin1(name));
            dlg.SaveResults();
            QFile saved(m_ui.savePath);
            QVERIFY(saved.open(QIODevice::ReadOnly));
            const QByteArray text = saved.readAll();
            QVERIFY2(text.contains("12.3") && !text.contains("12,3"), text.constData());
        }
    }

    // The table fills the window with a 10-pixel margin: 600 minus 20 gives 580 wide, and 400
    // minus 60 gives 340 high. The 75 by 23 buttons sit at y 365, with save at x 100 and quit at x
    // 300. QTRY_COMPARE waits until the layout runs after show.
    void resizingPlacesTheButtonsAroundTheCentre()
    {
        analysis::FileList list {record("/p/a.png", 1, 1)};
        CResultsDialog dlg(list, pixelsOnly());
        dlg.resize(600, 400);
        dlg.show();
        QTRY_COMPARE(dlg.table()->geometry(), QRect(10, 10, 580, 340));
        QCOMPARE(dlg.saveButton()->geometry(), QRect(100, 365, 75, 23));
        QCOMPARE(dlg.quitButton()->geometry(), QRect(300, 365, 75, 23));
    }
};

// A static registrar adds this class to the app test run, so the file needs no main of its own.
static RegisterAppTest<ResultsDialogTest> registerResultsDialogTest;
#include "results_dialog_test.moc"
