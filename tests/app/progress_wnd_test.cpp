// SPDX-License-Identifier: GPL-3.0-or-later
#include "app_tests.h"

#include "app/progress_wnd.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Each test builds its windows on a QSettings backed by an INI file in a temporary directory, so
// window positions saved here stay out of the user's own settings.
class ProgressWndTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    // Every test uses the same file path, so a position saved by one test would carry into the
    // next unless init removes the file first.
    QString iniPath() const { return m_dir.filePath(QStringLiteral("progress.ini")); }

private slots:
    void init() { QFile::remove(iniPath()); }

    // With bounds 0 to 300 and step 1, the title changes only when the whole percentage changes:
    // after two steps 2/300 still rounds down to 0% and the title stays plain, the third step
    // makes 1%, and step 300 makes 100%.
    void titleShowsThePercentageOnlyOnceItChanges()
    {
        QSettings settings(iniPath(), QSettings::IniFormat);
        CProgressWnd wnd(nullptr, QStringLiteral("Fortschritt"), false, settings);
        wnd.SetBounds(0, 300, 1);
        wnd.Advance();
        wnd.Advance();
        QCOMPARE(wnd.windowTitle(), QStringLiteral("Fortschritt"));
        wnd.Advance();
        QCOMPARE(wnd.windowTitle(), QStringLiteral("Fortschritt [1%]"));
        for (int i = 3; i < 300; ++i)
            wnd.Advance();
        QCOMPARE(wnd.windowTitle(), QStringLiteral("Fortschritt [100%]"));
    }

    // A range of 0 to 0 must not divide by zero, so the title stays plain after a step. A range of
    // one reaches 100% on its single step.
    void emptyRangeKeepsThePlainTitle()
    {
        QSettings settings(iniPath(), QSettings::IniFormat);
        CProgressWnd wnd(nullptr, QStringLiteral("Fortschritt"), false, settings);
        wnd.SetBounds(0, 0, 1);
        wnd.Advance();
        QCOMPARE(wnd.windowTitle(), QStringLiteral("Fortschritt"));

        CProgressWnd one(nullptr, QStringLiteral("Fortschritt"), false, settings);
        one.SetBounds(0, 1, 1);
        one.Advance();
        QCOMPARE(one.windowTitle(), QStringLiteral("Fortschritt [100%]"));
    }

    // Clicking cancel hides the window and emits cancelRequested exactly once. A later SetPosition
    // shows the window again but leaves cancelled() set, so a loop that polls it still stops.
    void cancelHidesTheWindowAndSticks()
    {
        QSettings settings(iniPath(), QSettings::IniFormat);
        CProgressWnd wnd(nullptr, QStringLiteral("Fortschritt"), false, settings);
        QSignalSpy spy(&wnd, &CProgressWnd::cancelRequested);
        QVERIFY(wnd.isVisible());
        QCOMPARE(wnd.cancelButton()->text(), QStringLiteral(" Abbrechen "));
        QTest::mouseClick(wnd.cancelButton(), Qt::LeftButton);
        QVERIFY(wnd.cancelled());
        QVERIFY(!wnd.isVisible());
        QCOMPARE(spy.count(), 1);
        wnd.SetPosition(1); // the next step shows it again, the cancel stays
        QVERIFY(wnd.isVisible());
        QVERIFY(wnd.cancelled());

        // Closing it through the window manager cancels too.
        CProgressWnd closed(nullptr, QStringLiteral("Fortschritt"), false, settings);
        // close() goes through the same close handling as the window manager's close, so it must
        // set the cancelled flag just as the button does.
        closed.close();
        QVERIFY(closed.cancelled());
    }

    // Destroying a window writes its position to Settings/X and Settings/Y, and the next window
    // starts there. A saved position left of, right of or below the primary screen is not reused.
    // The window is placed so that the centre of its frame lies on that screen.
    void positionIsRestoredUnlessOffScreen()
    {
        QSettings settings(iniPath(), QSettings::IniFormat);
        {
            CProgressWnd wnd(nullptr, QStringLiteral("Fortschritt"), false, settings);
            wnd.move(40, 30);
        }
        QCOMPARE(settings.value("Settings/X").toInt(), 40);
        QCOMPARE(settings.value("Settings/Y").toInt(), 30);
        {
            CProgressWnd wnd(nullptr, QStringLiteral("Fortschritt"), false, settings);
            QCOMPARE(wnd.pos(), QPoint(40, 30));
        }
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        for (QPoint saved :
             {QPoint(-5, 30), QPoint(screen.width(), 30), QPoint(30, screen.height())}) {
            settings.setValue("Settings/X", saved.x());
            settings.setValue("Settings/Y", saved.y());
            CProgressWnd wnd(nullptr, QStringLiteral("Fortschritt"), false, settings);
            QVERIFY2(wnd.pos() != saved, "an off-screen position is not reused");
            QVERIFY(screen.contains(wnd.frameGeometry().center()));
        }
    }

    // A status text that starts with a newline leaves the first line empty, so the path shows on
    // the second line. messageText must return the text unchanged, including the leading newline.
    void messageAreaShowsTheFileOnTheSecondLine()
    {
        QSettings settings(iniPath(), QSettings::IniFormat);
        CProgressWnd wnd(nullptr, QStringLiteral("Fortschritt"), false, settings);
        wnd.SetStatusText(QStringLiteral("\n/pics/a.jpg"));
        QCOMPARE(wnd.messageText(), QStringLiteral("\n/pics/a.jpg"));
    }
};

// A static registrar adds this class to the app test run, so the file needs no main of its own.
static RegisterAppTest<ProgressWndTest> registerProgressWndTest;
#include "progress_wnd_test.moc"
