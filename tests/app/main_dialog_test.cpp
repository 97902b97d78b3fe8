// SPDX-License-Identifier: GPL-3.0-or-later
#include "app_tests.h"

#include "app/velkor_app.h"
#include "app/qt_paths.h"
#include "app/results_dialog.h"
#include "app/velkor_dlg.h"

#include <QApplication>
#include <QComboBox>
#include <QSignalSpy>
#include <QTableView>
#include <QTimer>
#include <QKeyEvent>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

class MainDialogTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void startsEmptyWithBothTogglesOnA()
    {
        QSettings settings(m_dir.filePath("main.ini"), QSettings::IniFormat);
        CVelkorDlg dlg(settings);
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Velkor"));
        QCOMPARE(dlg.sourceBox()->count(), 0);
        QCOMPARE(dlg.sourceBox()->currentText(), QString());
        QVERIFY(!dlg.subdirectoriesBox()->isChecked());
        for (int i = 0; i < CVelkorDlg::kTypeCount; ++i)
            QVERIFY(!dlg.typeBox(i)->isChecked());
        for (int i = 0; i < CVelkorDlg::kPropertyCount; ++i)
            QVERIFY(!dlg.propertyBox(i)->isChecked());
        QCOMPARE(dlg.typeToggle()->text(), QStringLiteral("A"));
        QCOMPARE(dlg.propertyToggle()->text(), QStringLiteral("A"));
        QCOMPARE(dlg.typeBox(13)->text(), QStringLiteral("W/EMF"));
        QCOMPARE(dlg.propertyBox(10)->text(), QStringLiteral("Überstrahlung"));
        QCOMPARE(dlg.propertyBox(13)->toolTip(), QStringLiteral(".. der VERWENDETEN Farben."));
    }

    void togglesAreAModeNotAReflectionOfTheBoxes()
    {
        QSettings settings(m_dir.filePath("main.ini"), QSettings::IniFormat);
        CVelkorDlg dlg(settings);
        // Ticking every box by hand leaves the toggle on "A"; its next press ticks all.
        for (int i = 0; i < CVelkorDlg::kPropertyCount; ++i)
            dlg.propertyBox(i)->setChecked(true);
        QCOMPARE(dlg.propertyToggle()->text(), QStringLiteral("A"));
        QTest::mouseClick(dlg.propertyToggle(), Qt::LeftButton);
        QCOMPARE(dlg.propertyToggle()->text(), QStringLiteral("K"));
        QTest::mouseClick(dlg.propertyToggle(), Qt::LeftButton);
        QCOMPARE(dlg.propertyToggle()->text(), QStringLiteral("A"));
        for (int i = 0; i < CVelkorDlg::kPropertyCount; ++i)
            QVERIFY(!dlg.propertyBox(i)->isChecked());

        dlg.subdirectoriesBox()->setChecked(true);
        QTest::mouseClick(dlg.typeToggle(), Qt::LeftButton);
        for (int i = 0; i < CVelkorDlg::kTypeCount; ++i)
            QVERIFY(dlg.typeBox(i)->isChecked());
        QTest::mouseClick(dlg.typeToggle(), Qt::LeftButton);
        QVERIFY(!dlg.typeBox(0)->isChecked());
        QVERIFY(dlg.subdirectoriesBox()->isChecked()); // the type toggle leaves it alone
    }

    void analyseListsEveryProblemInOneBox_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("subdirectories");
        QTest::addColumn<bool>("anyType");
        QTest::addColumn<bool>("anyProperty");
        QTest::addColumn<QString>("message");
        const QString access = QStringLiteral("Quelle: Zugriff nicht möglich.\n");
        const QString types = QStringLiteral("Dateityp: Mindestens einer muss ausgewählt sein.\n");
        const QString props = QStringLiteral("Ermittlung von Eigenschaften: Mindestens eine muss ausgewählt sein.\n");
        QTest::newRow("empty source") << QString() << false << false << false << access + types + props;
        QTest::newRow("wildcard") << QStringLiteral("/tmp/*.jpg") << false << false << true
                                  << QStringLiteral("Quelle: Joker (*?) werden nicht unterstützt.\n") + access + types;
        QTest::newRow("file with subdirectories") << QStringLiteral(VELKOR_TEST_DATA "/app/tiny.pgm") << true
                                                  << false << true << QStringLiteral("DATEI inkl. Unterverzeichnisse.\n");
        QTest::newRow("clipboard with subdirectories") << clipboardSourceName() << true << false << false << props;
    }

    void analyseListsEveryProblemInOneBox()
    {
        QFETCH(QString, source);
        QFETCH(bool, subdirectories);
        QFETCH(bool, anyType);
        QFETCH(bool, anyProperty);
        QFETCH(QString, message);
        ScriptedInteraction ui;
        UserInteraction::install(&ui);
        QSettings settings(m_dir.filePath("checks.ini"), QSettings::IniFormat);
        CVelkorDlg dlg(settings);
        dlg.sourceBox()->setEditText(source);
        dlg.subdirectoriesBox()->setChecked(subdirectories);
        dlg.typeBox(0)->setChecked(anyType);
        dlg.propertyBox(0)->setChecked(anyProperty);
        dlg.OnAnalyse();
        UserInteraction::install(nullptr);
        QCOMPARE(ui.asked, QStringList{message});
        QVERIFY(!dlg.running());
        QCOMPARE(dlg.sourceBox()->count(), 0); // a refused source is not recorded
    }

    void wholeRunFromTheMainDialogToTheResults()
    {
        QTemporaryDir folder;
        // Three small grey pictures, one damaged file, and a name that is not a wanted type.
        for (int i = 0; i < 3; ++i) {
            QFile f(folder.filePath(QStringLiteral("p%1.pgm").arg(i)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("P5\n4 2\n255\n");
            f.write(QByteArray(8, char(50 * (i + 1))));
        }
        QFile broken(folder.filePath(QStringLiteral("broken.pgm")));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("P5\n4 2\n255\n\x01");
        broken.close();
        QFile other(folder.filePath(QStringLiteral("notes.txt")));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.close();

        ScriptedInteraction ui;
        UserInteraction::install(&ui);
        QSettings settings(m_dir.filePath("run.ini"), QSettings::IniFormat);
        CVelkorDlg dlg(settings);
        dlg.sourceBox()->setEditText(folder.path() + QStringLiteral("/"));
        dlg.typeBox(6)->setChecked(true);     // PGM
        dlg.propertyBox(0)->setChecked(true); // Pixelanzahl
        dlg.propertyBox(9)->setChecked(true); // Helligkeit

        QStringList names;
        QStringList brightness;
        bool sawProgress = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            auto* results = qobject_cast<CResultsDialog*>(QApplication::activeModalWidget());
            if (!results)
                return;
            auto* model = results->table()->model();
            for (int r = 0; r < model->rowCount(); ++r) {
                names << model->data(model->index(r, 0)).toString().section(QLatin1Char('/'), -1);
                brightness << model->data(model->index(r, 6)).toString();
            }
            QTest::mouseClick(results->backButton(), Qt::LeftButton);
        });
        poll.start(5);
        QSignalSpy finished(&dlg, &CVelkorDlg::runFinished);
        QTest::mouseClick(dlg.analyseButton(), Qt::LeftButton);
        QVERIFY(dlg.running());
        QVERIFY(!dlg.analyseButton()->isEnabled()); // no second run while this one goes on
        QVERIFY(!dlg.quitButton()->isEnabled());
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->isEnabled() && w->windowTitle().startsWith(QStringLiteral("Fortschritt")))
                sawProgress = true;
        QVERIFY(finished.wait(60000));
        UserInteraction::install(nullptr);

        QVERIFY(sawProgress);
        QCOMPARE(names, (QStringList{"broken.pgm", "p0.pgm", "p1.pgm", "p2.pgm"}));
        QCOMPARE(brightness, (QStringList{"", "50.0", "100.0", "150.0"}));
        QVERIFY(dlg.analyseButton()->isEnabled());
        QCOMPARE(dlg.sourceBox()->itemText(0), folder.path()); // trailing separator removed
        QCOMPARE(settings.value("LRU0").toString(), folder.path());
    }

    void emptyFolderAsksForANewSearch()
    {
        QTemporaryDir folder;
        ScriptedInteraction ui;
        ui.answers.push_back(UserInteraction::Answer::Yes);
        UserInteraction::install(&ui);
        QSettings settings(m_dir.filePath("empty.ini"), QSettings::IniFormat);
        CVelkorDlg dlg(settings);
        dlg.sourceBox()->setEditText(folder.path());
        dlg.typeBox(0)->setChecked(true);
        dlg.propertyBox(0)->setChecked(true);
        QSignalSpy finished(&dlg, &CVelkorDlg::runFinished);
        dlg.OnAnalyse();
        QVERIFY(finished.wait(30000));
        UserInteraction::install(nullptr);
        QCOMPARE(ui.asked, QStringList{QStringLiteral("Keine Dateien gefunden.\nNeue Suche?")});
    }

    void escapeIsSwallowed()
    {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QVERIFY(isSwallowedKey(&escape));
        QVERIFY(!isSwallowedKey(&enter));
    }
};

static RegisterAppTest<MainDialogTest> registerMainDialogTest;
#include "main_dialog_test.moc"
