// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop program's arguments: --help and --version on the terminal without a display,
// PATH into the main dialog without starting anything, and folders or files dropped onto the
// source box.
#include "app_tests.h"

#include "app/command_line.h"
#include "app/velkor_app.h"
#include "app/velkor_dlg.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

Q_DECLARE_METATYPE(CommandLine::Action)

namespace {

struct ProgramRun {
    int exitCode = -1;
    QString out, err;
};

/// The built program with `arguments`; `platform` is the Qt platform it gets.
ProgramRun runProgram(const QStringList& arguments, const QString& platform)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(VELKOR_PROGRAM), arguments);
    ProgramRun run;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

} // namespace

class CommandLineTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void argumentsAreRead_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<CommandLine::Action>("action");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("error");
        using A = CommandLine::Action;
        const QString here = QDir::currentPath();
        QTest::newRow("nothing") << QStringList {} << A::Run << QString() << QString();
        QTest::newRow("absolute folder")
            << QStringList {"/srv/photos/"} << A::Run << QStringLiteral("/srv/photos") << QString();
        QTest::newRow("relative file, made absolute")
            << QStringList {"sub/../a.jpg"} << A::Run << here + QStringLiteral("/a.jpg")
            << QString();
        QTest::newRow("file URL of a file manager")
            << QStringList {"file:///srv/my%20photos/a.png"} << A::Run
            << QStringLiteral("/srv/my photos/a.png") << QString();
        QTest::newRow("dash name after --")
            << QStringList {"--", "-odd"} << A::Run << here + QStringLiteral("/-odd") << QString();
        QTest::newRow("--help") << QStringList {"--help"} << A::Help << QString() << QString();
        QTest::newRow("-h beside a path")
            << QStringList {"/srv", "-h"} << A::Help << QString() << QString();
        QTest::newRow("help wins over version and errors")
            << QStringList {"--bogus", "--version", "--help"} << A::Help << QString() << QString();
        QTest::newRow("--version")
            << QStringList {"--version"} << A::Version << QString() << QString();
        QTest::newRow("-v wins over errors")
            << QStringList {"a", "b", "-v"} << A::Version << QString() << QString();
        QTest::newRow("--help after -- is a path") << QStringList {"--", "--help"} << A::Run
                                                   << here + QStringLiteral("/--help") << QString();
        QTest::newRow("unknown option") << QStringList {"--bogus", "/srv"} << A::Error << QString()
                                        << QStringLiteral("unknown option: --bogus");
        QTest::newRow("two paths") << QStringList {"/a", "/b"} << A::Error << QString()
                                   << QStringLiteral("only one PATH can be the source, got 2");
    }

    void argumentsAreRead()
    {
        QFETCH(QStringList, arguments);
        QFETCH(CommandLine::Action, action);
        QFETCH(QString, source);
        QFETCH(QString, error);
        const CommandLine line = parseCommandLine(arguments);
        QCOMPARE(line.action, action);
        QCOMPARE(line.source, source);
        QCOMPARE(line.error, error);
    }

    void helpAndVersionNeedNoDisplay()
    {
        // The xcb platform without DISPLAY aborts the program the moment Qt looks for a
        // display: these answers come before that.
        const ProgramRun help = runProgram({QStringLiteral("--help")}, QStringLiteral("xcb"));
        QCOMPARE(help.exitCode, 0);
        QVERIFY2(help.out.startsWith(QStringLiteral("Usage: velkor [OPTION] [PATH]\n")),
                 qPrintable(help.out + help.err));
        // In the build tree the German help lies beside the program, and --help names it.
        const QString helpFile = QFileInfo(QStringLiteral(VELKOR_PROGRAM)).canonicalPath()
                                 + QStringLiteral("/velkor-hilfe.html");
        QVERIFY2(help.out.contains(QStringLiteral("Its help (German): ") + helpFile + '\n'),
                 qPrintable(help.out));

        const ProgramRun version = runProgram(
            {QStringLiteral("-platform"), QStringLiteral("xcb"), QStringLiteral("--version")},
            QStringLiteral("xcb"));
        QCOMPARE(version.exitCode, 0);
        QCOMPARE(version.out, QStringLiteral("velkor " VELKOR_VERSION "\n"));
        QCOMPARE(version.err, QString());
    }

    void wrongArgumentsEndTheProgramWithAReason()
    {
        const ProgramRun run =
            runProgram({QStringLiteral("/a"), QStringLiteral("/b")}, QStringLiteral("offscreen"));
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.out, QString());
        QVERIFY2(
            run.err.contains(QStringLiteral("velkor: only one PATH can be the source, got 2\n")),
            qPrintable(run.err));
    }

    void pathIsTheSourceAndNothingStarts()
    {
        QSettings settings(m_dir.filePath("path.ini"), QSettings::IniFormat);
        const QString folder = QStringLiteral(VELKOR_TEST_DATA);
        QString seen;
        bool started = true;
        QTimer::singleShot(0, [&] {
            auto* dlg = qobject_cast<CVelkorDlg*>(QApplication::activeModalWidget());
            if (dlg == nullptr)
                return;
            seen = dlg->sourceBox()->currentText();
            // Give a run that might start by itself the chance to show itself.
            QTest::qWait(50);
            started = dlg->running() || dlg->progressWindow() != nullptr;
            dlg->quitButton()->click();
        });
        QCOMPARE(runMainDialog(settings, folder), 0);
        QCOMPARE(seen, folder);
        QVERIFY(!started);
        // Nothing was analysed, so nothing went into the history either.
        for (const QString& key : settings.allKeys())
            QVERIFY2(settings.value(key).toString().isEmpty(), qPrintable(key));
    }

    void dropOntoTheSourceBox_data()
    {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("source");
        const QString dir = QStringLiteral(VELKOR_TEST_DATA);
        QTest::newRow("folder") << QList<QUrl> {QUrl::fromLocalFile(dir)} << true << dir;
        QTest::newRow("file") << QList<QUrl> {QUrl::fromLocalFile(dir + "/x.jpg")} << true
                              << dir + "/x.jpg";
        QTest::newRow("two files refused")
            << QList<QUrl> {QUrl::fromLocalFile(dir + "/x.jpg"), QUrl::fromLocalFile(dir)} << false
            << QStringLiteral("typed");
        QTest::newRow("remote file refused")
            << QList<QUrl> {QUrl(QStringLiteral("https://example.org/x.jpg"))} << false
            << QStringLiteral("typed");
    }

    void dropOntoTheSourceBox()
    {
        QFETCH(QList<QUrl>, urls);
        QFETCH(bool, accepted);
        QFETCH(QString, source);
        QSettings settings(m_dir.filePath("drop.ini"), QSettings::IniFormat);
        CVelkorDlg dlg(settings);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        dlg.setSource(QStringLiteral("typed"));
        QMimeData data;
        // File managers offer the URLs as text too, which the line edit alone would insert.
        data.setUrls(urls);
        QStringList texts;
        for (const QUrl& url : urls)
            texts << url.toString();
        data.setText(texts.join(QLatin1Char('\n')));

        // Onto the line edit (where the pointer usually is) and onto the box's arrow.
        for (QWidget* target : {static_cast<QWidget*>(dlg.sourceBox()->lineEdit()),
                                static_cast<QWidget*>(dlg.sourceBox())}) {
            dlg.setSource(QStringLiteral("typed"));
            const QPoint at = target->rect().center();
            QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &enter);
            QCOMPARE(enter.isAccepted(), accepted);
            QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &drop);
            QCOMPARE(drop.isAccepted(), accepted);
            QCOMPARE(dlg.sourceBox()->currentText(), source);
        }
        QVERIFY(!dlg.running());
    }

    void droppedTextStaysText()
    {
        QSettings settings(m_dir.filePath("text.ini"), QSettings::IniFormat);
        CVelkorDlg dlg(settings);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QLineEdit* edit = dlg.sourceBox()->lineEdit();
        QMimeData data;
        data.setText(QStringLiteral("/srv/photos"));
        const QPoint at = edit->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(edit, &enter);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(edit, &drop);
        QCOMPARE(dlg.sourceBox()->currentText(), QStringLiteral("/srv/photos"));
    }
};

static RegisterAppTest<CommandLineTest> registerCommandLineTest;
#include "command_line_test.moc"
