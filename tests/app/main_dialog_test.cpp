// SPDX-License-Identifier: GPL-3.0-or-later
#include "app_tests.h"

#include "app/velkor_app.h"
#include "app/velkor_dlg.h"

#include <QComboBox>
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
