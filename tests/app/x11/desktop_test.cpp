// SPDX-License-Identifier: GPL-3.0-or-later
// What a user does with the desktop program on a real X server with a window manager, driven by
// real input (xdotool through the XTEST extension): the things offscreen tests cannot see, such
// as a modal dialog blocking another window, stacking, focus and completion.
// Run by run-under-x.sh, which provides the display.
#include "app_tests.h"

#include "app/progress_wnd.h"
#include "app/results_dialog.h"
#include "app/velkor_app.h"
#include "app/velkor_dlg.h"

#include <QApplication>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QProcess>
#include <QScopeGuard>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(20000) || process.exitCode() != 0)
        qWarning() << program << arguments << "failed:" << process.readAllStandardError();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

/// Moves the pointer onto `local` of `widget` and clicks, as the user's mouse would.
void clickAt(QWidget* widget, QPoint local)
{
    const QPoint global = widget->mapToGlobal(local);
    run(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(global.x()),
         QString::number(global.y()), QStringLiteral("click"), QStringLiteral("1")});
}

void click(QWidget* widget)
{
    clickAt(widget, widget->rect().center());
}

void pressKey(const QString& key)
{
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), key});
}

void typeText(const QString& text)
{
    run(QStringLiteral("xdotool"),
        {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("10"), text});
}

/// The title the window manager shows for a window.
QString titleOf(QWidget* window)
{
    return run(QStringLiteral("xdotool"),
               {QStringLiteral("getwindowname"), QString::number(window->winId())});
}

/// The managed windows from bottom to top, as the window manager stacks them.
QList<WId> stackingOrder()
{
    const QString line =
        run(QStringLiteral("xprop"),
            {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    QList<WId> ids;
    for (const QRegularExpressionMatch& m :
         QRegularExpression(QStringLiteral("0x[0-9a-f]+")).globalMatch(line))
        ids << WId(m.captured().toULongLong(nullptr, 16));
    return ids;
}

/// Lets the window manager place and map a window and Qt learn where it ended up: waits until
/// the window is shown and has stood still for a moment, however busy the machine.
void settle(QWidget* window)
{
    QVERIFY(QTest::qWaitForWindowExposed(window, 20000));
    QPoint last(-1, -1);
    for (int i = 0; i < 100; ++i) {
        QTest::qWait(150);
        const QPoint now = window->mapToGlobal(QPoint(0, 0));
        if (now == last)
            return;
        last = now;
    }
}

void writeSmoothPicture(const QString& path, int width, int height, int seed)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("P6\n%1 %2\n255\n").arg(width).arg(height).toLatin1());
    QByteArray pixels(width * height * 3, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            char* p = pixels.data() + (y * width + x) * 3;
            p[0] = char((x + seed) * 255 / (width + seed));
            p[1] = char(y * 255 / height);
            p[2] = char((x + y) * 255 / (width + height));
        }
    file.write(pixels);
}

} // namespace

class DesktopTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void cancelStopsTheRunAndTheWindowStaysOnTop()
    {
        QTemporaryDir folder;
        // Enough work that the run cannot end before the cancel, however fast the machine.
        const int files = 120;
        for (int i = 0; i < files; ++i)
            writeSmoothPicture(
                folder.filePath(QStringLiteral("p%1.ppm").arg(i, 3, 10, QLatin1Char('0'))), 700,
                500, i);

        ScriptedInteraction ui;
        UserInteraction::install(&ui);
        QSettings settings(m_dir.filePath(QStringLiteral("cancel.ini")), QSettings::IniFormat);
        CVelkorDlg dlg(settings);
        dlg.sourceBox()->setEditText(folder.path());
        dlg.typeBox(int(analysis::FileType::Ppm))->setChecked(true);
        dlg.propertyBox(int(analysis::Property::ContentResolution))->setChecked(true);
        dlg.propertyBox(int(analysis::Property::Brightness))->setChecked(true);
        // As the program runs it: modal, which blocks every window that it does not own.
        dlg.setWindowModality(Qt::ApplicationModal);
        dlg.show();
        settle(&dlg);
        QCOMPARE(titleOf(&dlg), QStringLiteral("Velkor"));

        int rows = -1;
        QString resultsTitle;
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            auto* results = qobject_cast<CResultsDialog*>(QApplication::activeModalWidget());
            if (!results || !results->isVisible())
                return;
            rows = results->table()->model()->rowCount();
            resultsTitle = titleOf(results);
            results->OnBack();
        });
        poll.start(50);
        QSignalSpy finished(&dlg, &CVelkorDlg::runFinished);
        // Should a check fail half way, the run must not outlive the test.
        const auto stopRun = qScopeGuard([&] {
            UserInteraction::install(nullptr);
            if (auto* window = qobject_cast<CProgressWnd*>(dlg.progressWindow()))
                window->OnCancelClicked();
            if (dlg.running())
                finished.wait(60000);
        });

        click(dlg.analyseButton());
        QTRY_VERIFY_WITH_TIMEOUT(dlg.progressWindow() && dlg.progressWindow()->isVisible(), 20000);
        QWidget* progress = dlg.progressWindow();
        settle(progress);
        QTRY_VERIFY_WITH_TIMEOUT(progress->windowTitle().contains(QLatin1Char('[')), 60000);
        QVERIFY2(QRegularExpression(QStringLiteral("^Fortschritt \\[\\d+%\\]$"))
                     .match(titleOf(progress))
                     .hasMatch(),
                 qPrintable(titleOf(progress)));

        // A click on the main dialog does not bury the progress window beneath it.
        clickAt(&dlg, QPoint(dlg.width() / 2, 6));
        QTest::qWait(300);
        const QList<WId> stack = stackingOrder();
        QVERIFY(stack.contains(dlg.winId()) && stack.contains(progress->winId()));
        QVERIFY2(stack.indexOf(progress->winId()) > stack.indexOf(dlg.winId()),
                 "the progress window stays above its owner");

        auto* window = qobject_cast<CProgressWnd*>(progress);
        click(window->cancelButton());
        QTRY_VERIFY_WITH_TIMEOUT(window->cancelled(), 5000);
        // The run may have ended while the cancel was being confirmed.
        QVERIFY(!finished.isEmpty() || finished.wait(60000));
        // Stopped after the files in progress: some rows, not all of them.
        QVERIFY2(rows >= 1 && rows < files, qPrintable(QString::number(rows)));
        QCOMPARE(resultsTitle, QStringLiteral("Ergebnis"));
        dlg.hide();
    }

    void theSourceIsWhatWasTyped_data()
    {
        QTest::addColumn<QString>("history");
        QTest::addColumn<QString>("typed");
        QTest::newRow("a history entry that starts with the text")
            << QStringLiteral("/pictures/holiday/a.jpg") << QStringLiteral("/pictures/holiday");
        QTest::newRow("a history entry in other letter case")
            << QStringLiteral("/pictures/holiday") << QStringLiteral("/pictures/HOLIDAY");
    }

    void theSourceIsWhatWasTyped()
    {
        QFETCH(QString, history);
        QFETCH(QString, typed);
        QSettings settings(m_dir.filePath(QStringLiteral("typed.ini")), QSettings::IniFormat);
        settings.clear();
        settings.setValue(QStringLiteral("LRU0"), history);
        CVelkorDlg dlg(settings);
        dlg.show();
        settle(&dlg);
        click(dlg.sourceBox()->lineEdit());
        QTRY_VERIFY(dlg.sourceBox()->lineEdit()->hasFocus());
        typeText(typed);
        pressKey(QStringLiteral("Tab")); // the box loses the focus
        QTRY_VERIFY(!dlg.sourceBox()->lineEdit()->hasFocus());
        QTest::qWait(100);
        QCOMPARE(dlg.sourceBox()->currentText(), typed);
    }

    void tabLeavesTheTableAndKeepsTheMarkedRow()
    {
        ScriptedInteraction ui;
        UserInteraction::install(&ui);
        const auto uninstall = qScopeGuard([] { UserInteraction::install(nullptr); });
        analysis::FileList list;
        for (const char* name : {"/p/a.png", "/p/b.png", "/p/c.png"}) {
            analysis::sFileProperty record;
            record.path = name;
            list.push_back(record);
        }
        analysis::PropertySelection selection;
        selection.set(analysis::Property::PixelCount);
        CResultsDialog dlg(list, selection);
        dlg.setWindowModality(Qt::ApplicationModal);
        dlg.show();
        settle(&dlg);
        QTableView* table = dlg.table();
        clickAt(table->viewport(), table->visualRect(table->model()->index(0, 3)).center());
        QTRY_VERIFY(table->hasFocus());
        QTRY_COMPARE(table->selectionModel()->selectedRows().size(), 1);

        // Speichern, Zurück, Beenden, Hilfe, and back to the table; the marked row stays.
        const QList<QWidget*> expected {dlg.saveButton(), dlg.backButton(), dlg.quitButton(),
                                        dlg.helpButton(), table};
        for (QWidget* next : expected) {
            pressKey(QStringLiteral("Tab"));
            QTRY_COMPARE(QApplication::focusWidget(), next);
            const QModelIndexList marked = table->selectionModel()->selectedRows();
            QCOMPARE(marked.size(), 1);
            QCOMPARE(marked.first().row(), 0);
        }
    }
};

int main(int argc, char** argv)
{
    // Settings and the trash live in folders of their own, never the user's.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());
    QApplication app(argc, argv);
    prepareApplication(app);
    DesktopTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "desktop_test.moc"
