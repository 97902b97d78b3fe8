// SPDX-License-Identifier: GPL-3.0-or-later
#include "app_tests.h"

#include "app/results_dialog.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>

namespace {

analysis::sFileProperty record(const std::string& path, uint32_t size, int32_t width, bool failed = false)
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

analysis::PropertySelection pixelsOnly()
{
    analysis::PropertySelection s;
    s.set(analysis::Property::PixelCount);
    return s;
}

QStringList column(const CResultsDialog& dlg, int col)
{
    QStringList out;
    auto* model = dlg.table()->model();
    for (int r = 0; r < model->rowCount(); ++r)
        out << model->data(model->index(r, col)).toString();
    return out;
}

void markRows(CResultsDialog& dlg, std::initializer_list<int> rows)
{
    auto* model = dlg.table()->model();
    dlg.table()->selectionModel()->clear();
    for (int r : rows)
        dlg.table()->selectionModel()->select(model->index(r, 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

std::string touch(const QTemporaryDir& dir, const QString& name)
{
    const std::string path = dir.filePath(name).toStdString();
    std::ofstream(path) << "x";
    return path;
}

} // namespace

class ResultsDialogTest : public QObject {
    Q_OBJECT
    ScriptedInteraction m_ui;

private slots:
    void init()
    {
        m_ui = ScriptedInteraction();
        UserInteraction::install(&m_ui);
    }
    void cleanup() { UserInteraction::install(nullptr); }

    void showsTheSelectedColumnsWithTheirHeads()
    {
        analysis::FileList list{record("/p/a.png", 10, 4)};
        CResultsDialog dlg(list, pixelsOnly());
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Ergebnis"));
        QStringList heads;
        for (int c = 0; c < dlg.table()->model()->columnCount(); ++c)
            heads << dlg.table()->model()->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(heads, (QStringList{"Name", "Datum", "Größe (kB)", "x", "y", "x * y"}));
        QCOMPARE(dlg.table()->horizontalHeader()->sectionSize(0), 200);
        QCOMPARE(dlg.table()->horizontalHeader()->sectionSize(1), 5);
    }

    void headerClicksSortAsTheTableAlwaysHas()
    {
        analysis::FileList list{record("/p/b.png", 5000, 30), record("/p/A.png", 10, 20),
                                record("/p/c.png", 3000, 0, true)};
        CResultsDialog dlg(list, pixelsOnly());
        auto* header = dlg.table()->horizontalHeader();
        // The first click on "Name" sorts Z to A, the second A to Z.
        header->sectionClicked(0);
        QCOMPARE(column(dlg, 0), (QStringList{"/p/c.png", "/p/b.png", "/p/A.png"}));
        header->sectionClicked(0);
        QCOMPARE(column(dlg, 0), (QStringList{"/p/A.png", "/p/b.png", "/p/c.png"}));
        // The first click on the size sorts small to large.
        header->sectionClicked(2);
        QCOMPARE(column(dlg, 0), (QStringList{"/p/A.png", "/p/c.png", "/p/b.png"}));
        // A failed file sorts by its not-available width: last ascending, first descending.
        header->sectionClicked(3);
        QCOMPARE(column(dlg, 0).last(), QStringLiteral("/p/c.png"));
        QCOMPARE(column(dlg, 3).last(), QString());
        header->sectionClicked(3);
        QCOMPARE(column(dlg, 0).first(), QStringLiteral("/p/c.png"));
    }

    void doubleClickOpensTheFirstMarkedFile()
    {
        analysis::FileList list{record("/p/a.png", 1, 1), record("/p/b.png", 1, 1), record("/p/c.png", 1, 1)};
        CResultsDialog dlg(list, pixelsOnly());
        dlg.OnRowDoubleClick();
        QVERIFY(m_ui.opened.empty());
        markRows(dlg, {2, 1});
        dlg.OnRowDoubleClick();
        QCOMPARE(m_ui.opened, (std::vector<std::string>{"/p/b.png"}));
    }

    void deleteCascadeEndsInTheTrash_data()
    {
        QTest::addColumn<QList<int>>("draws");
        QTest::addColumn<QList<int>>("answers"); // UserInteraction::Answer values
        QTest::addColumn<int>("questions");
        QTest::addColumn<bool>("deleted");
        using A = UserInteraction::Answer;
        QTest::newRow("no at once") << QList<int>{} << QList<int>{int(A::No)} << 1 << false;
        QTest::newRow("yes, cascade ends") << QList<int>{32767} << QList<int>{int(A::Yes)} << 1 << true;
        QTest::newRow("second question, no") << QList<int>{0} << QList<int>{int(A::Yes), int(A::No)} << 2 << false;
        QTest::newRow("reverse question, yes stops")
            << QList<int>{0, 0, 0, 0, 0} << QList<int>{int(A::Yes), int(A::Yes), int(A::Yes), int(A::Yes), int(A::Yes)}
            << 6 << false;
        QTest::newRow("all the way")
            << QList<int>{0, 0, 0, 0, 0, 0, 0, 0}
            << QList<int>{int(A::Yes), int(A::Yes), int(A::Yes), int(A::Yes), int(A::Yes), int(A::No),
                          int(A::Ok), int(A::Ok), int(A::No), int(A::Ok)}
            << 10 << true;
    }

    void deleteCascadeEndsInTheTrash()
    {
        QFETCH(QList<int>, draws);
        QFETCH(QList<int>, answers);
        QFETCH(int, questions);
        QFETCH(bool, deleted);
        QTemporaryDir dir;
        analysis::FileList list{record(touch(dir, "a.png"), 1, 1), record(touch(dir, "b.png"), 1, 1),
                                record(touch(dir, "c.png"), 1, 1), record(touch(dir, "d.png"), 1, 1)};
        CResultsDialog dlg(list, pixelsOnly());
        for (int d : draws)
            m_ui.draws.push_back(d);
        for (int a : answers)
            m_ui.answers.push_back(UserInteraction::Answer(a));
        markRows(dlg, {0, 1, 2});
        QTest::keyClick(dlg.table(), Qt::Key_Delete);
        QCOMPARE(m_ui.asked.size(), questions);
        QCOMPARE(m_ui.asked.first(), QStringLiteral("Markierte Dateien löschen?"));
        QCOMPARE(dlg.table()->model()->rowCount(), deleted ? 1 : 4);
        QCOMPARE(QFile::exists(dir.filePath("a.png")), !deleted);
        QVERIFY(QFile::exists(dir.filePath("d.png")));
        if (deleted) {
            const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files");
            QVERIFY2(QDir(trash).entryList(QDir::Files).contains(QStringLiteral("a.png")), qPrintable(trash));
        }
    }

    void deleteWithoutMarkedRowsAsksNothing()
    {
        analysis::FileList list{record("/p/a.png", 1, 1)};
        CResultsDialog dlg(list, pixelsOnly());
        QTest::keyClick(dlg.table(), Qt::Key_Delete);
        QVERIFY(m_ui.asked.isEmpty());
    }

    void aFileThatCannotBeTrashedKeepsItsRow()
    {
        QTemporaryDir dir;
        const std::string stuck = touch(dir, "stuck.png");
        analysis::FileList list{record(touch(dir, "a.png"), 1, 1), record(stuck, 1, 1)};
        CResultsDialog dlg(list, pixelsOnly());
        m_ui.refuseTrash.push_back(stuck);
        m_ui.draws.push_back(32767);
        markRows(dlg, {0, 1});
        QTest::keyClick(dlg.table(), Qt::Key_Delete);
        QCOMPARE(column(dlg, 0), QStringList{QString::fromStdString(stuck)});
        QCOMPARE(m_ui.asked.size(), 2); // the question and one message naming the file
        QVERIFY(m_ui.asked.last().contains(QStringLiteral("stuck.png")));
    }

    void savesSelectedOrAllRows()
    {
        QTemporaryDir dir;
        analysis::FileList list{record("/p/a.png", 1, 1), record("/p/b.png", 1, 2), record("/p/c.png", 1, 3)};
        CResultsDialog dlg(list, pixelsOnly());
        m_ui.savePath = dir.filePath(QStringLiteral("r.CSV"));
        markRows(dlg, {1});
        m_ui.answers.push_back(UserInteraction::Answer::Yes);
        dlg.SaveResults();
        QCOMPARE(m_ui.asked, QStringList{QStringLiteral("Nur die selektierten Zeilen speichern (anstatt aller)?")});
        QFile csv(m_ui.savePath);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = csv.readAll().split('\n');
        QCOMPARE(lines.at(0), QByteArray("Name,Datum,Größe (kB),x,y,x * y,\r"));
        QVERIFY(lines.at(1).startsWith("/p/b.png,"));
        QCOMPARE(lines.size(), 3); // header, one row, nothing after the last line end

        m_ui.asked.clear();
        dlg.table()->selectionModel()->clear();
        m_ui.savePath = dir.filePath(QStringLiteral("r.txt"));
        dlg.SaveResults();
        QVERIFY(m_ui.asked.isEmpty()); // nothing selected, nothing asked
        QFile text(m_ui.savePath);
        QVERIFY(text.open(QIODevice::ReadOnly));
        const QList<QByteArray> textLines = text.readAll().split('\n');
        QCOMPARE(textLines.at(0), QByteArray("Velkor (v.1.9.1):\r"));
        QCOMPARE(textLines.size(), 7); // version, empty, titles, three rows, end
    }

    void backAndQuitTellTheMainDialogWhatToDo()
    {
        analysis::FileList list{record("/p/a.png", 1, 1)};
        CResultsDialog back(list, pixelsOnly());
        QTest::mouseClick(back.backButton(), Qt::LeftButton);
        QVERIFY(back.backRequested());
        CResultsDialog quit(list, pixelsOnly());
        QTest::mouseClick(quit.quitButton(), Qt::LeftButton);
        QVERIFY(!quit.backRequested());
    }

    void resizingPlacesTheButtonsAroundTheCentre()
    {
        analysis::FileList list{record("/p/a.png", 1, 1)};
        CResultsDialog dlg(list, pixelsOnly());
        dlg.resize(600, 400);
        dlg.show();
        QTRY_COMPARE(dlg.table()->geometry(), QRect(10, 10, 580, 340));
        QCOMPARE(dlg.saveButton()->geometry(), QRect(100, 365, 75, 23));
        QCOMPARE(dlg.quitButton()->geometry(), QRect(300, 365, 75, 23));
    }
};

static RegisterAppTest<ResultsDialogTest> registerResultsDialogTest;
#include "results_dialog_test.moc"
