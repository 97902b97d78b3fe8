// SPDX-License-Identifier: GPL-3.0-or-later
#include "app_tests.h"

#include "analysis/results_cache.h"
#include "app/about_dlg.h"
#include "app/dialog_units.h"
#include "app/velkor_app.h"
#include "app/qt_paths.h"
#include "app/results_dialog.h"
#include "app/velkor_dlg.h"

#include <functional>

#include <QApplication>
#include <QComboBox>
#include <QSignalSpy>
#include <QTableView>
#include <QTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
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
        QCOMPARE(dlg.typeBox(14)->text(), QStringLiteral("Weitere"));
        QCOMPARE(dlg.typeBox(14)->toolTip(),
                 QStringLiteral("HEIC, AVIF, WebP, JPEG XL, Kamera-Rohdaten"));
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
        const QString props =
            QStringLiteral("Ermittlung von Eigenschaften: Mindestens eine muss ausgewählt sein.\n");
        QTest::newRow("empty source")
            << QString() << false << false << false << access + types + props;
        QTest::newRow("wildcard") << QStringLiteral("/tmp/*.jpg") << false << false << true
                                  << QStringLiteral(
                                         "Quelle: Joker (*?) werden nicht unterstützt.\n")
                                         + access + types;
        QTest::newRow("file with subdirectories")
            << QStringLiteral(VELKOR_TEST_DATA "/app/tiny.pgm") << true << false << true
            << QStringLiteral("DATEI inkl. Unterverzeichnisse.\n");
        QTest::newRow("clipboard with subdirectories")
            << clipboardSourceName() << true << false << false << props;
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
        QCOMPARE(ui.asked, QStringList {message});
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
            if (w->isVisible() && w->isEnabled()
                && w->windowTitle().startsWith(QStringLiteral("Fortschritt")))
                sawProgress = true;
        QVERIFY(finished.wait(60000));
        UserInteraction::install(nullptr);

        QVERIFY(sawProgress);
        QCOMPARE(names, (QStringList {"broken.pgm", "p0.pgm", "p1.pgm", "p2.pgm"}));
        QCOMPARE(brightness, (QStringList {"", "50.0", "100.0", "150.0"}));
        QVERIFY(dlg.analyseButton()->isEnabled());
        QCOMPARE(dlg.sourceBox()->itemText(0), folder.path()); // trailing separator removed
        QCOMPARE(settings.value("LRU0").toString(), folder.path());

        // The run kept what it read in the user's results cache, and not the damaged file.
        analysis::ResultsCache cache;
        QCOMPARE(int(cache.openDefault().state), int(analysis::CacheState::Ready));
        analysis::PropertySelection selection;
        selection.set(analysis::Property::PixelCount);
        selection.set(analysis::Property::Brightness);
        for (const QString name : {QStringLiteral("p0.pgm"), QStringLiteral("broken.pgm")}) {
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            const analysis::ContentHash hash = analysis::contentHash(
                {reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())});
            analysis::sFileProperty record;
            QCOMPARE(cache.lookup({hash, selection, analysis::DecodeRoute::Content}, record),
                     name == QStringLiteral("p0.pgm"));
        }
    }

    void moreTypesButtonTakesTheNewerTypesOnly()
    {
        // One file of each newer type besides a PNG; "Weitere" alone takes the five, "A" all.
        QTemporaryDir folder;
        const char* const files[] = {"heic/pass/cat-q50.heic",   "avif/pass/cat-q50.avif",
                                     "webp/pass/cat-q70.webp",   "jxl/pass/cat-d1.5.jxl",
                                     "raw/pass/cfa-rggb-le.dng", "png/pass/basn0g02.png"};
        for (const char* file : files)
            QVERIFY(QFile::copy(QStringLiteral(VELKOR_TEST_DATA "/") + file,
                                folder.filePath(QString(file).section(QLatin1Char('/'), -1))));
        const auto run = [&](const std::function<void(CVelkorDlg&)>& tick) {
            ScriptedInteraction ui;
            UserInteraction::install(&ui);
            QSettings settings(m_dir.filePath("more.ini"), QSettings::IniFormat);
            CVelkorDlg dlg(settings);
            dlg.sourceBox()->setEditText(folder.path());
            tick(dlg);
            dlg.propertyBox(0)->setChecked(true); // Pixelanzahl
            QStringList rows;
            QTimer poll;
            connect(&poll, &QTimer::timeout, [&] {
                auto* results = qobject_cast<CResultsDialog*>(QApplication::activeModalWidget());
                if (!results)
                    return;
                auto* model = results->table()->model();
                for (int r = 0; r < model->rowCount(); ++r)
                    rows << model->data(model->index(r, 0)).toString().section(QLatin1Char('/'), -1)
                                + ' ' + model->data(model->index(r, 3)).toString();
                QTest::mouseClick(results->backButton(), Qt::LeftButton);
            });
            poll.start(5);
            QSignalSpy finished(&dlg, &CVelkorDlg::runFinished);
            dlg.OnAnalyse();
            const bool ended = finished.wait(60000);
            UserInteraction::install(nullptr);
            return ended ? rows : QStringList {QStringLiteral("no end")};
        };
        const QStringList newer = {"cat-d1.5.jxl 96", "cat-q50.avif 96", "cat-q50.heic 96",
                                   "cat-q70.webp 96", "cfa-rggb-le.dng 64"};
        QCOMPARE(run([](CVelkorDlg& dlg) { dlg.typeBox(14)->setChecked(true); }), newer);
        QStringList all = newer;
        all.insert(0, QStringLiteral("basn0g02.png 32"));
        QCOMPARE(run([](CVelkorDlg& dlg) { dlg.typeToggle()->click(); }), all);
    }

    void progressFollowsTheWorkWithinAFile()
    {
        // One picture large enough for its content resolution to take several round trips: the
        // bar must move while it is analysed, not jump from nothing to everything at its end.
        QTemporaryDir folder;
        QFile picture(folder.filePath(QStringLiteral("large.ppm")));
        QVERIFY(picture.open(QIODevice::WriteOnly));
        // A smooth picture survives many reductions, so the search makes many round trips.
        const int width = 1600, height = 1200;
        picture.write(QStringLiteral("P6\n%1 %2\n255\n").arg(width).arg(height).toLatin1());
        QByteArray pixels(width * height * 3, 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                char* p = pixels.data() + (y * width + x) * 3;
                p[0] = char(x * 255 / width);
                p[1] = char(y * 255 / height);
                p[2] = char((x + y) * 255 / (width + height));
            }
        picture.write(pixels);
        picture.close();

        ScriptedInteraction ui;
        UserInteraction::install(&ui);
        QSettings settings(m_dir.filePath("progress.ini"), QSettings::IniFormat);
        CVelkorDlg dlg(settings);
        dlg.sourceBox()->setEditText(folder.path());
        dlg.typeBox(int(analysis::FileType::Ppm))->setChecked(true);
        dlg.propertyBox(int(analysis::Property::ContentResolution))->setChecked(true);
        dlg.propertyBox(int(analysis::Property::Sharpness))->setChecked(true);

        QList<int> positions;
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            if (auto* results = qobject_cast<CResultsDialog*>(QApplication::activeModalWidget())) {
                QTest::mouseClick(results->backButton(), Qt::LeftButton);
                return;
            }
            if (QWidget* progress = dlg.progressWindow())
                if (auto* bar = progress->findChild<QProgressBar*>()) {
                    const int perCent = bar->value() * 100 / std::max(1, bar->maximum());
                    if (positions.isEmpty() || positions.last() != perCent)
                        positions << perCent;
                }
        });
        poll.start(10);
        QSignalSpy finished(&dlg, &CVelkorDlg::runFinished);
        dlg.OnAnalyse();
        QVERIFY(finished.wait(120000));
        UserInteraction::install(nullptr);
        int between = 0;
        for (int p : positions)
            between += p > 0 && p < 100;
        QVERIFY2(between >= 2, qPrintable(QStringLiteral("per cent seen: %1").arg([&] {
                     QStringList t;
                     for (int p : positions)
                         t << QString::number(p);
                     return t.join(' ');
                 }())));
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
        QCOMPARE(ui.asked, QStringList {QStringLiteral("Keine Dateien gefunden.\nNeue Suche?")});
    }

    void tabFollowsTheLayout()
    {
        QSettings settings(m_dir.filePath("tab.ini"), QSettings::IniFormat);
        CVelkorDlg dlg(settings);
        QStringList order;
        QWidget* w = dlg.sourceBox();
        for (int i = 0; i < 40 && w; ++i) {
            if (auto* button = qobject_cast<QPushButton*>(w))
                order << button->text();
            else if (w == dlg.sourceBox())
                order << QStringLiteral("Quelle");
            w = w->nextInFocusChain();
            if (w == dlg.sourceBox())
                break;
        }
        order.removeAll(QString()); // the combo box's own line edit
        const QStringList expected = {"Quelle",    "...",         "mit Unterverz.",
                                      "BMP",       "GIF",         "PCT",
                                      "PGM",       "PPM",         "SGI",
                                      "TIF",       "JPG",         "IFF",
                                      "PCX",       "PNG",         "PSD",
                                      "TGA",       "W/EMF",       "Weitere",
                                      "A",         "Pixelanzahl", "Auflösung",
                                      "DPI",       "Rahmen",      "Kompression",
                                      "Grobheit",  "Schärfe",     "Rauschen",
                                      "Kontrast",  "Helligkeit",  "Überstrahlung",
                                      "Sättigung", "Ausgewogen",  "Farbanzahl",
                                      "A",         "Analysieren", "&Beenden",
                                      "&Hilfe"};
        QCOMPARE(order, expected);
    }

    void looksAsLaidOut()
    {
        QSettings settings(m_dir.filePath("looks.ini"), QSettings::IniFormat);
        CVelkorDlg dlg(settings);
        // The source box is 192 dialog units wide, room for the clipboard entry.
        const DialogUnits du(dlg.font());
        QCOMPARE(dlg.sourceBox()->width(), du.x(192));
        QVERIFY(dlg.sourceBox()->fontMetrics().horizontalAdvance(clipboardSourceName())
                < dlg.sourceBox()->width());

        // Ticked and unticked boxes differ at a glance, not by a shade of grey.
        dlg.show();
        QPushButton* box = dlg.propertyBox(0);
        const QImage unticked = box->grab().toImage();
        box->setChecked(true);
        const QImage ticked = box->grab().toImage();
        const auto face = [](const QImage& image) {
            // The average colour of the button's face, left of its centred text.
            double r = 0, g = 0, b = 0;
            int n = 0;
            for (int y = image.height() / 3; y < 2 * image.height() / 3; ++y)
                for (int x = 3; x < image.width() / 6; ++x, ++n) {
                    const QColor c = image.pixelColor(x, y);
                    r += c.red();
                    g += c.green();
                    b += c.blue();
                }
            return std::array<double, 3> {r / n, g / n, b / n};
        };
        const auto before = face(unticked);
        const auto after = face(ticked);
        const double distance = std::abs(before[0] - after[0]) + std::abs(before[1] - after[1])
                                + std::abs(before[2] - after[2]);
        QVERIFY2(distance > 90, qPrintable(QStringLiteral("colour distance %1").arg(distance)));
    }

    void iconAndQtTextsAreThere()
    {
        QVERIFY(!QApplication::windowIcon().isNull());
        QVERIFY(!applicationIcon().pixmap(32, 32).isNull());
        CAboutDlg about;
        auto* icon = about.findChild<QLabel*>(QStringLiteral("icon"));
        QVERIFY(icon);
        QVERIFY(!icon->pixmap().isNull());

        // Qt's own dialogs and menus speak German.
        QVERIFY2(CVelkorApp::qtSpeaksGerman(), "Qt's German translations (qt6-translations-l10n)");
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Save As"),
                 QStringLiteral("Speichern unter"));
        QLineEdit edit;
        edit.setText(QStringLiteral("x"));
        std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        QStringList entries;
        for (QAction* action : menu->actions())
            entries << action->text().section(QLatin1Char('\t'), 0, 0);
        QVERIFY2(entries.contains(QStringLiteral("&Rückgängig")), qPrintable(entries.join(',')));
    }

    void helpOpensAtTheMainDialogsTopic()
    {
        ScriptedInteraction ui;
        UserInteraction::install(&ui);
        QSettings settings(m_dir.filePath("help.ini"), QSettings::IniFormat);
        CVelkorDlg dlg(settings);
        QTest::mouseClick(dlg.helpButton(), Qt::LeftButton);
        UserInteraction::install(nullptr);
        QCOMPARE(ui.helpTopics, QStringList {"hauptdialog"});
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
